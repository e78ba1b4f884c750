/*
 * Clamps the panel's shape controls into the ranges the shader takes, turns exposure and disk gain
 * into a non-negative drive gain, and averages the saturated octave sums of the 144 fold bins into
 * one core drive.
 */
#include "scene/chroma_disk2/disk_drive.hpp"

#include <algorithm>
#include <cmath>

#include "scene/chroma_disk2/percept_frame.hpp"
#include "scene/chroma_disk2/scene_uniforms.hpp"

namespace corvanite {

DiskShape disk_shape(const Chroma2Params& params) {
    return {clampf(params.inner_radius, 0.0f, 0.45f),   clampf(params.base_radius, 0.04f, 0.6f),
            clampf(params.edge_softness, 0.002f, 0.05f), clampf(params.band_softness, 0.05f, 1.5f),
            clampf(params.peak_narrowing, 0.0f, 4.0f),   clampf(params.glow_strength, 0.0f, 4.0f)};
}

float effective_gain(float exposure, float disk_gain) { return std::max(exposure * disk_gain, 0.0f); }

float fold_average_drive(std::span<const float> helix, float gain) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < kFoldBins; ++c) {
        float bin_sum = 0.0f;
        for (std::size_t o = 0; o < kHelixOctaves; ++o) {
            bin_sum += helix[c + kFoldBins * o];
        }
        // Each bin saturates on its own: gain 2 with an octave sum of 0.5 gives 1 - e^-1 ≈ 0.63,
        // so the average stays in 0 to 1 for finite non-negative input.
        sum += 1.0f - std::exp(-gain * bin_sum);
    }
    return sum / static_cast<float>(kFoldBins);
}

}  // namespace corvanite
