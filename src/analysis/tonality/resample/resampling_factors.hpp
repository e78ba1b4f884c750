#pragma once
// The integer factors that carry an input rate to the tonality model's 48 kHz.

#include <cstdint>
#include <optional>

namespace corvanite::tonality {

inline constexpr std::uint64_t kTonalityRateHz = 48000;
// Neither factor may reach this: larger ones would need prohibitively long filters.
inline constexpr std::uint64_t kFactorLimit = 1001;

struct ResamplingFactors {
    std::uint64_t up = 1;    // 48000 / gcd
    std::uint64_t down = 1;  // rate / gcd
};

// The factors for `rate_hz`, or none when the rate is not a positive integer of at most
// 4294967295 Hz or when either factor would reach 1001.
std::optional<ResamplingFactors> resampling_factors(double rate_hz);

}  // namespace corvanite::tonality
