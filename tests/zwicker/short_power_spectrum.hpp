#pragma once
// Test helper: the one-sided power spectrum of a 2048-point periodic-Hann frame, scaled so that
// the main lobe of a sinusoid sums to its mean square, as the short-time power stage makes it.

#include <cmath>
#include <cstddef>
#include <vector>

#include <fftw3.h>

namespace corvanite::testing {

inline std::vector<float> short_power_spectrum(const std::vector<float>& frame) {
    constexpr std::size_t n = 2048;
    std::vector<float> window(n);
    float energy = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float s = std::sin(static_cast<float>(i) * 3.1415927f / static_cast<float>(n));
        window[i] = s * s;
        energy += window[i] * window[i];
    }
    std::vector<float> input(n);
    for (std::size_t i = 0; i < n; ++i) {
        input[i] = frame[i] * window[i];
    }
    std::vector<fftwf_complex> output(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), input.data(), output.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    const float scale = 1.0f / (energy * static_cast<float>(n));
    std::vector<float> power(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) {
        const float v = (output[k][0] * output[k][0] + output[k][1] * output[k][1]) * scale;
        power[k] = k == 0 ? v : v + v;
    }
    return power;
}

// A sinusoid of amplitude `amplitude`, `count` samples from sample `start`.
inline std::vector<float> sine(float frequency_hz, float amplitude, float sample_rate_hz, std::size_t count,
                               std::size_t start = 0) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(start + i) / static_cast<double>(sample_rate_hz);
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * 3.141592653589793 * frequency_hz * t));
    }
    return out;
}

// Amplitude of a sine whose level is `level_db_spl` when a full-scale sine reads `full_scale_sine_spl`.
inline float sine_amplitude_for(float level_db_spl, float full_scale_sine_spl) {
    return static_cast<float>(std::pow(10.0, (level_db_spl - full_scale_sine_spl) / 20.0));
}

}  // namespace corvanite::testing
