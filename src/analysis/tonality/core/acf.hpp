#pragma once
// The autocorrelation of one band's block, normalised per lag and scaled by the band's
// specific loudness above its threshold (ECMA-418-2's hearing model, at 48 kHz, f64).

#include <cstddef>
#include <span>

#include "analysis/tonality/core/fft_filter.hpp"

namespace corvanite::tonality {

// Specific loudness (sone_HMS per Bark_HMS) of a band whose rectified RMS, times sqrt(2), is
// `pressure_pa`.
double band_specific_loudness(double pressure_pa);

// The loudness threshold of band `band` (sone_HMS per Bark_HMS).
double band_loudness_threshold(std::size_t band);

// Writes the loudness-scaled ACF of `block` (its length is the filter's N) in band `band` into
// `out` (one value per lag; lags from 3N/4 on are 0, and the lags below that must lie within
// the filter's lag_limit()). Lag 0 carries the specific loudness above the band's threshold.
void acf_via_fft(std::span<const double> block, std::size_t band, FftFilter& filter, std::span<double> out);

// `acf_via_fft` of consecutive bands: blocks[j] (n samples, the filter's N) of band first_band + j
// into outs[j] (lag_counts[j] values), the blocks of kEnergyChains bands prepared together.
// Every ACF comes divided by `divisor` (its loudness scale is).
void acfs_via_fft(std::span<const double* const> blocks, std::size_t n, std::size_t first_band, FftFilter& filter,
                  std::span<double* const> outs, std::span<const std::size_t> lag_counts, double divisor = 1.0);

}  // namespace corvanite::tonality
