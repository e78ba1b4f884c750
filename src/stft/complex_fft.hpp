#pragma once
// An in-place complex f32 FFT of a fixed length on an FFTW-aligned buffer, with its
// plans made once at construction (FFTW_ESTIMATE). Unnormalised in both directions.
// Not copyable; each owner uses it from one thread at a time.

#include <complex>
#include <cstddef>
#include <span>

namespace corvanite {

class ComplexFftF32 {
public:
    enum class Directions { Forward, ForwardAndInverse };

    ComplexFftF32(std::size_t length, Directions directions);
    ~ComplexFftF32();
    ComplexFftF32(ComplexFftF32&& other) noexcept;
    ComplexFftF32& operator=(ComplexFftF32&& other) noexcept;
    ComplexFftF32(const ComplexFftF32&) = delete;
    ComplexFftF32& operator=(const ComplexFftF32&) = delete;

    std::span<std::complex<float>> buffer() { return {buffer_, length_}; }
    std::size_t length() const { return length_; }

    void forward();
    // Only with `Directions::ForwardAndInverse`.
    void inverse();

private:
    void release();

    std::size_t length_ = 0;
    std::complex<float>* buffer_ = nullptr;
    void* forward_plan_ = nullptr;
    void* inverse_plan_ = nullptr;
};

}  // namespace corvanite
