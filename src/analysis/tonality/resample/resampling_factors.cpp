/*
 * Reduces the input rate and 48000 by their greatest common divisor to get the up and down
 * factors. It rejects rates that are not positive whole numbers within 32 bits, and rates whose
 * factors reach kFactorLimit. For example, 44100 Hz has gcd 300, which gives up 160 and down 147.
 */
#include "analysis/tonality/resample/resampling_factors.hpp"

#include <algorithm>
#include <cmath>

namespace corvanite::tonality {

namespace {

std::uint64_t gcd_euclid(std::uint64_t a, std::uint64_t b) {
    while (b != 0) {
        const std::uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

}  // namespace

std::optional<ResamplingFactors> resampling_factors(double rate_hz) {
    // NaN fails every comparison, so it falls out here with the other bad values.
    if (!(rate_hz > 0.0) || !std::isfinite(rate_hz) || rate_hz > 4294967295.0 || std::trunc(rate_hz) != rate_hz) {
        return std::nullopt;
    }
    const auto rate = static_cast<std::uint64_t>(rate_hz);
    const std::uint64_t g = gcd_euclid(rate, kTonalityRateHz);
    const ResamplingFactors factors{kTonalityRateHz / g, rate / g};
    // A rate sharing little with 48000 fails here: 44101 Hz has gcd 1, so its down factor is
    // 44101.
    if (std::max(factors.up, factors.down) >= kFactorLimit) {
        return std::nullopt;
    }
    return factors;
}

}  // namespace corvanite::tonality
