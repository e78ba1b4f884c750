#pragma once
// Spectral centroid, 85 % roll-off and flatness of one ear's unscaled spectrum.

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace corvanite {

struct SpectralStatistics {
    float centroid_hz = 0.0f;
    float rolloff_hz = 0.0f;
    float flatness = 0.0f;  // geometric over arithmetic mean of the power, 0 ... 1
};

// Over all bins (bin 0 included), bin k at k * rate / N; all 0 for an empty or silent spectrum.
// `bin_hz`, when it holds at least one value per bin, must be `bin_frequencies_hz` of the same
// rate and N; it then replaces the per-bin division.
SpectralStatistics spectral_statistics(std::span<const std::complex<float>> bins, float sample_rate_hz,
                                       std::uint64_t fft_size, std::span<const float> bin_hz = {});

// k * rate / N in f32 for k = 0 ... count-1, exactly as `spectral_statistics` computes it.
std::vector<float> bin_frequencies_hz(std::size_t count, float sample_rate_hz, std::uint64_t fft_size);

}  // namespace corvanite
