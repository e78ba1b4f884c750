#pragma once
// Complex values and exponential tables of the 16384-point spectrum that the component search
// works on.

#include <cstddef>
#include <vector>

namespace corvanite::tonality {

inline constexpr std::size_t kPackedLength = 8192;     // complex points of the packed transform
inline constexpr std::size_t kSpectrumLength = 16384;  // real points of the power spectrum

struct ComplexValue {
    double re = 0.0;
    double im = 0.0;
};

// (cos, sin)(-step_angle * k / 16384) for k = first ... last.
std::vector<ComplexValue> complex_exponential_table(std::size_t first, std::size_t last, double step_angle);

}  // namespace corvanite::tonality
