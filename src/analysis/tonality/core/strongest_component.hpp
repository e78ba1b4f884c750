#pragma once
// The strongest periodic component of an ACF segment: the peak of the segment's power
// spectrum zero-padded to 16384 points (bin spacing 48000 / 16384 Hz).

#include <cstdint>
#include <span>

#include "analysis/tonality/core/fft_bank.hpp"

namespace corvanite::tonality {

struct ComponentEstimate {
    double amplitude = 0.0;  // 2 * magnitude / (L / 2), limited to acf[0]
    std::uint64_t bin = 0;   // of the largest power; the lowest bin wins ties
    double magnitude = 0.0;  // sqrt of the largest power
};

// Searches acf[lo] ... acf[hi] (hi below acf.size(), at most 8192 values) after removing
// the segment's mean. Computes the powers of a coarse grid and, by direct sums, only the bins
// that a bound cannot rule out; segments where that does not pay (or with values that are not
// finite) take the full route.
ComponentEstimate strongest_component(std::span<const double> acf, std::uint64_t lo, std::uint64_t hi,
                                      TonalityFftBank& bank);

// The same search computing every power of the spectrum (the route the bounded search falls
// back on).
ComponentEstimate strongest_component_full(std::span<const double> acf, std::uint64_t lo, std::uint64_t hi,
                                           TonalityFftBank& bank);

// Hz of a bin of the 16384-point spectrum at 48 kHz.
inline double component_bin_hz(std::uint64_t bin) { return static_cast<double>(bin) * 48000.0 * (1.0 / 16384.0); }

}  // namespace corvanite::tonality
