#pragma once
// Kaiser-windowed (beta 5) sinc low-pass for rational resampling, dealt into polyphase
// sub-filters.

#include <cstdint>
#include <vector>

namespace corvanite::tonality {

// I0 (modified Bessel function of the first kind, order 0) from its power series in
// y = (x / 2)^2, summed until the next term falls below 1e-18 of the sum.
double bessel_i0_of_squared_half(double y);

// The `up` phases of the prototype with 20 * max(up, down) + 1 taps and cut-off at half the
// smaller of the two rates; phase p holds taps p, p + up, p + 2 up, ... Each phase passes
// 0 Hz with gain close to 1.
std::vector<std::vector<double>> design_polyphase_filter(std::uint64_t up, std::uint64_t down);

}  // namespace corvanite::tonality
