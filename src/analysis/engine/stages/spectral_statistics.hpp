#pragma once
// Spectral centroid, 85 % roll-off and flatness of one ear's unscaled spectrum.

#include <complex>
#include <cstdint>
#include <span>

namespace corvanite {

struct SpectralStatistics {
    float centroid_hz = 0.0f;
    float rolloff_hz = 0.0f;
    float flatness = 0.0f;  // geometric over arithmetic mean of the power, 0 ... 1
};

// Over all bins (bin 0 included), bin k at k * rate / N; all 0 for an empty or silent spectrum.
SpectralStatistics spectral_statistics(std::span<const std::complex<float>> bins, float sample_rate_hz,
                                       std::uint64_t fft_size);

}  // namespace corvanite
