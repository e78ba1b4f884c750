#pragma once
// Onset measure of one ear: the positive spectral flux between consecutive hops' raw
// magnitudes (bin 0 left out), reduced to an onset value, the flux centroid and the flux
// spread.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace corvanite {

struct OnsetMeasure {
    float onset = 0.0f;             // 0 ... 1: mean positive flux per bin, times 256
    float flux_centroid_hz = 0.0f;  // >= 0
    float flux_spread = 0.0f;       // 0 (all flux in one bin) ... 1 (even over all bins)
};

// `previous` is resized to the magnitude count (new elements 0) and takes this hop's
// magnitudes from bin 1 on; `flux`, when given, is resized likewise and receives the
// positive flux per bin (bin 0 is 0). Never allocates once the lists have their size.
OnsetMeasure measure_onset(std::span<const float> magnitudes, std::vector<float>& previous, float sample_rate_hz,
                           std::uint64_t fft_size, std::vector<float>* flux);

// `measure_onset` of both ears in one pass over the bins; the same values as two calls.
std::array<OnsetMeasure, 2> measure_onset_pair(std::span<const float> left, std::span<const float> right,
                                               std::array<std::vector<float>*, 2> previous, float sample_rate_hz,
                                               std::uint64_t fft_size, std::array<std::vector<float>*, 2> flux);

}  // namespace corvanite
