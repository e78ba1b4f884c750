#pragma once
// Harmonic pitch-class profile of one ear's spectral peaks: 36 bins (three per
// semitone, bin 0 = C, bin 27 = A), referenced to the peaks' own tuning, with each peak's
// subharmonics (divisors 1 ... 8) contributing; peaks up to 500 Hz and above are
// normalised separately before they are added.

#include <span>

#include "analysis/engine/records/spectral_peaks_record.hpp"

namespace corvanite {

inline constexpr std::size_t kHpcpProfileBins = 36;

// `out` holds 36 values, 0 ... 1 (all 0 without peaks). Uses `interpolated_hz` and `amplitude`.
void compute_hpcp(std::span<const SpectralPeak> peaks, std::span<float> out);

}  // namespace corvanite
