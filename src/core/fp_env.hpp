#pragma once
// The SSE control and status register: flush-to-zero and denormals-are-zero.

#include <cstdint>
#include <xmmintrin.h>

namespace corvanite {

constexpr std::uint32_t kMxcsrFlushToZero = 0x8000;
constexpr std::uint32_t kMxcsrDenormalsAreZero = 0x0040;

inline std::uint32_t read_fp_control() { return _mm_getcsr(); }
inline void write_fp_control(std::uint32_t value) { _mm_setcsr(value); }

// Sets flush-to-zero and denormals-are-zero for its lifetime, then restores the register.
class FlushToZeroScope {
public:
    FlushToZeroScope() : saved_(read_fp_control()) {
        write_fp_control(saved_ | kMxcsrFlushToZero | kMxcsrDenormalsAreZero);
    }
    ~FlushToZeroScope() { write_fp_control(saved_); }
    FlushToZeroScope(const FlushToZeroScope&) = delete;
    FlushToZeroScope& operator=(const FlushToZeroScope&) = delete;

private:
    std::uint32_t saved_;
};

}  // namespace corvanite
