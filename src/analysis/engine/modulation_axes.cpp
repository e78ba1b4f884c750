/*
 * Computes the frequency axes, modulation step and bin count, band centres and window-response
 * corrections of the modulation analysis, all from the rate, the hop and plain counts.
 */
#include "analysis/engine/modulation_axes.hpp"

#include <algorithm>
#include <cmath>

#include "core/numeric.hpp"

namespace corvanite {
namespace {

constexpr float kPi = 3.1415927f;

float sinc(float x) {
    // Near 0, sin(pi x) / (pi x) tends to 1. Returning 1 there avoids a 0/0 at exactly x = 0.
    if (std::fabs(x) < 1e-4f) {
        return 1.0f;
    }
    return std::sin(kPi * x) / (kPi * x);
}

}  // namespace

std::vector<float> frequency_axis(float step, std::uint64_t first, std::uint64_t last) {
    std::vector<float> axis;
    if (first > last) {
        return axis;
    }
    axis.reserve(static_cast<std::size_t>(last - first + 1));
    for (std::uint64_t k = first; k <= last; ++k) {
        axis.push_back(static_cast<float>(k) * step);
        // Without this break, ++k would wrap to 0 when `last` is the largest u64, and the loop
        // would never end.
        if (k == last) {
            break;  // last may be the largest u64
        }
    }
    return axis;
}

float window_response_correction(float offset_bins) {
    const float d = offset_bins;
    // At d = 0 the three offset pairs vanish and the centre term gives 1, so the correction is 1.
    // Dividing by 0.375 is what makes that centre response exactly 1.
    const float response = (0.375f * sinc(d) + 0.25f * (sinc(d - 1.0f) + sinc(d + 1.0f)) +
                            0.0625f * (sinc(d - 2.0f) + sinc(d + 2.0f))) /
                           0.375f;
    return 1.0f / std::max(std::fabs(response), 0.3f);
}

std::vector<float> window_response_correction_table(std::span<const float> values, float scale) {
    std::vector<float> table;
    table.reserve(values.size());
    for (const float value : values) {
        table.push_back(window_response_correction(value * scale));
    }
    return table;
}

float modulation_step_hz(float sample_rate_hz, std::uint64_t hop_size) {
    const float hop = static_cast<float>(std::max<std::uint64_t>(hop_size, 1));
    // 0.00390625 is 1/256. For example, 48000 / 512 / 256 gives about 0.366 Hz per bin.
    return std::max(sample_rate_hz, 1.0f) / hop * 0.00390625f;
}

std::uint64_t modulation_bin_count(float step_hz) {
    // With a step of 0.366 Hz, 32 / 0.366 is about 87.4, which floors to 87 bins, inside the clamp
    // range.
    const auto count = saturating_cast<std::uint64_t>(std::floor(32.0f / step_hz));
    return std::clamp<std::uint64_t>(count, 1, 127);
}

std::vector<float> modulation_band_axis(std::size_t band_count) {
    std::vector<float> bands(band_count);
    for (std::size_t b = 0; b < bands.size(); ++b) {
        bands[b] = static_cast<float>(b) + 0.5f;
    }
    return bands;
}

}  // namespace corvanite
