#pragma once
// One spectral peak of an ear's 8192-point spectrum.

#include <cstdint>

namespace corvanite {

// One peak of one ear's spectrum.
struct SpectralPeak {
    // The phase-based frequency when it lies within one bin width of `interpolated_hz`,
    // else `interpolated_hz`.
    float frequency_hz = 0.0f;
    // Frequency of the parabolic peak position: rate * (bin + offset) / N.
    float interpolated_hz = 0.0f;
    // Index of the local-maximum bin (1 ... 4094).
    std::uint32_t bin = 0;
    // Interpolated peak magnitude, linear, in the units of the unscaled transform.
    float amplitude = 0.0f;
    // Level of the peak bin minus the level of its louder neighbour, dB (>= 0).
    float prominence_db = 0.0f;
    // Agreement of the two frequency estimates, 0 ... 1.
    float confidence = 0.0f;

    friend bool operator==(const SpectralPeak&, const SpectralPeak&) = default;
};

}  // namespace corvanite
