#pragma once
// The frequency scales shared by the loudness and roughness models and the loudness model's
// low-band filter bank.

#include <cmath>
#include <cstddef>

namespace corvanite {

// Critical-band rate of a frequency, Bark (f32). Negative and NaN frequencies read as 0 Hz.
inline float bark_from_hz(float frequency_hz) {
    const float f = frequency_hz >= 0.0f ? frequency_hz : 0.0f;
    const float ratio = f / 7500.0f;
    return 13.0f * std::atan(0.00076f * f) + 3.5f * std::atan(ratio * ratio);
}

// The frequency of a Bark value, Hz: 40 bisection steps of `bark_from_hz` on [0, 24000] Hz.
inline float hz_from_bark(float bark) {
    float lo = 0.0f;
    float hi = 24000.0f;
    for (int step = 0; step < 40; ++step) {
        const float mid = (lo + hi) * 0.5f;
        if (bark_from_hz(mid) < bark) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return (lo + hi) * 0.5f;
}

// Nominal centre of third-octave band `band` (band 16 is 1 kHz), Hz, computed in f32.
inline float third_octave_centre_hz(int band) {
    return 1000.0f * std::pow(10.0f, static_cast<float>(band - 16) * 0.1f);
}

// Half a third octave: a third-octave band's edges lie this factor below and above its centre.
inline constexpr double kHalfBandRatio = 1.1166569068918488;

// The specific-loudness axis: 240 points, 0.1 ... 24.0 Bark.
inline constexpr std::size_t kSpecificLoudnessPoints = 240;

// Bark value of specific-loudness point m (0 ... 239), f32.
inline float specific_loudness_point_bark(std::size_t m) { return static_cast<float>(m + 1) * 0.1f; }

}  // namespace corvanite
