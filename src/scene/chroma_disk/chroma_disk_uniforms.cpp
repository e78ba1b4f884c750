/*
 * Turns the Chroma controls and a per-frame fold drive into the 48-byte uniform block, and
 * computes that drive from the newest octave-fold bins. Each frame the drive is worked out first
 * and then passed in with the controls, and every value is clamped to the shader's working range
 * whatever its stored range.
 */
#include "scene/chroma_disk/chroma_disk_uniforms.hpp"

#include <algorithm>
#include <cmath>

namespace corvanite {

ChromaDiskUniforms chroma_disk_uniforms(const ChromaDiskParams& params, float fold_average_drive) {
    ChromaDiskUniforms u;
    // Clamped only from below: a gain of 500 passes unchanged, while -3 becomes 0.
    u.disk_gain = std::max(params.disk_gain, 0.0f);
    u.inner_radius = std::clamp(params.inner_radius, 0.0f, 0.45f);
    u.base_radius = std::clamp(params.base_radius, 0.02f, 0.6f);
    u.octave_blend = std::clamp(params.octave_blend, 0.0f, 3.0f);
    u.peak_narrowing = std::clamp(params.peak_narrowing, 0.0f, 4.0f);
    u.spoke_concavity = std::clamp(params.spoke_concavity, 0.0f, 4.0f);
    u.edge_softness = std::clamp(params.edge_softness, 0.001f, 0.08f);
    u.glow_strength = std::clamp(params.glow_strength, 0.0f, 4.0f);
    u.bloom_strength = std::clamp(params.bloom_strength, 0.0f, 4.0f);
    u.palette_curve = std::clamp(params.palette_curve, 0.0f, 2.0f);
    u.fold_average_drive = std::clamp(fold_average_drive, 0.0f, 1.0f);
    u.padding = 0.0f;
    return u;
}

float chroma_fold_average_drive(std::span<const float> left, std::span<const float> right, float disk_gain) {
    const std::size_t n = left.size();
    // Slices of different lengths give 0 instead of reading past the shorter one.
    if (n == 0 || right.size() != n) {
        return 0.0f;
    }
    const float gain = std::max(disk_gain, 0.0f);
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float mono = std::max(0.0f, (left[i] + right[i]) * 0.5f);
        // Each bin saturates towards 1. With gain 130, a mono level of 0.01 gives 1 - e^-1.3 ≈
        // 0.73, and negative levels count as 0. Finite input therefore keeps the mean within 0 ...
        // 1.
        sum += 1.0f - std::exp(-mono * gain);
    }
    return (1.0f / static_cast<float>(n)) * sum;
}

}  // namespace corvanite
