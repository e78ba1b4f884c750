#pragma once
// The critical-band rate scale of the tonality model's hearing model (Bark_HMS): 53 bands at
// z = 0.5, 1.0, ... 26.5, each with its centre frequency, bandwidth and the time constant of
// its fifth-order auditory filter. All in f64.

#include <cmath>
#include <cstddef>

namespace corvanite::tonality {

inline constexpr std::size_t kBandCount = 53;
inline constexpr double kModelRateHz = 48000.0;

inline double band_rate_bark(std::size_t band) { return 0.5 * static_cast<double>(band + 1); }

inline double band_centre_hz(double z_bark) { return 506.3590852904821 * std::sinh(0.1618 * z_bark); }

inline double band_width_hz(double z_bark) {
    const double fc = band_centre_hz(z_bark);
    return std::sqrt(6712.3446552099995 + (0.1618 * fc) * (0.1618 * fc));
}

// (2n - 2)! / (2^(2n - 1) ((n - 1)!)^2) for n = 5, over the bandwidth.
inline double band_time_constant_s(double z_bark) { return 0.13671875 / band_width_hz(z_bark); }

}  // namespace corvanite::tonality
