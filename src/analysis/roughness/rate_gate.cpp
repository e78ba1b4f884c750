/*
 * Decides whether a sample rate can feed the roughness model, derives the envelope decimation D it
 * would use, and words the refusal. The gate applies three tests in turn: a fixed rate range, then
 * the top band plus half its critical bandwidth staying below Nyquist, then the decimated envelope
 * keeping a Nyquist of at least 645 Hz. It takes D from roughness_decimation, so the gate and the
 * model always agree on it.
 */
#include "analysis/roughness/rate_gate.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "analysis/roughness/bark_scale.hpp"
#include "zwicker/bark_scale.hpp"
#include "core/numeric.hpp"

namespace corvanite {

std::uint32_t roughness_decimation(float sample_rate_hz) {
    // The max keeps D at 1 for rates below 1500 Hz; 48000 Hz gives floor(32) = 32.
    return std::max<std::uint32_t>(saturating_cast<std::uint32_t>(std::floor(sample_rate_hz / 1500.0f)), 1u);
}

bool passes_roughness_rate_gate(float sample_rate_hz) {
    // The negated form refuses NaN, since every comparison with NaN is false.
    if (!(std::isfinite(sample_rate_hz) && sample_rate_hz >= 32000.0f && sample_rate_hz <= 192000.0f)) {
        return false;
    }
    const float top_hz = hz_from_bark(23.5f);
    if (top_hz + roughness::critical_bandwidth_hz(top_hz) / 2.0f > sample_rate_hz / 2.0f) {
        return false;
    }
    const auto decimation = static_cast<float>(roughness_decimation(sample_rate_hz));
    // At 44100 Hz, D = 29 and 44100 / 29 / 2 ≈ 760 Hz, so the rate passes.
    return (sample_rate_hz / decimation) * 0.5f >= 645.0f;
}

std::string unsupported_roughness_rate_message(float sample_rate_hz) {
    char text[64];
    // The buffer is not null-terminated; written.ptr marks the end of the digits, and the view
    // spans only that range.
    const auto written = std::to_chars(text, text + sizeof(text), sample_rate_hz, std::chars_format::fixed);
    return fmt::format("unsupported roughness input rate {} Hz", std::string_view(text, written.ptr));
}

}  // namespace corvanite
