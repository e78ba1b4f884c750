#pragma once
// Axes and corrections of the modulation analysis, shared by the engine's modulation
// block and the default history store.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvanite {

// k * step for k = first ... last inclusive, each (k as f32) * step; empty when first > last.
std::vector<float> frequency_axis(float step, std::uint64_t first, std::uint64_t last);

// 1 / max(|H(d)|, 0.3), H the normalised response of a squared Hann window at an
// offset of d bins: it undoes the window's smoothing of a fluctuation, by at most 1/0.3.
float window_response_correction(float offset_bins);

// `window_response_correction` of value * scale for every value, in order.
std::vector<float> window_response_correction_table(std::span<const float> values, float scale);

// The modulation-frequency step of a history of 256 hops: max(rate, 1) / max(hop, 1) / 256.
float modulation_step_hz(float sample_rate_hz, std::uint64_t hop_size);

// The number of modulation bins up to 32 Hz: floor(32 / step) clamped to 1 ... 127.
std::uint64_t modulation_bin_count(float step_hz);

// The centres of the one-Bark modulation bands: b + 0.5 Bark for b = 0 ... band_count - 1.
std::vector<float> modulation_band_axis(std::size_t band_count);

}  // namespace corvanite
