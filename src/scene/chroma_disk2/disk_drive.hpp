#pragma once
// The disk's shape and its drive under the display gain: the shape controls as the shader
// receives them, the gain the shader's audio drive uses and the fold-average drive that
// lights the core.

#include <span>

#include "scene/chroma_disk2/chroma2_controls.hpp"

namespace corvanite {

// The shape controls, each within its range.
struct DiskShape {
    float inner_radius = 0.0f;
    float base_radius = 0.0f;
    float edge_softness = 0.0f;
    float band_softness = 0.0f;
    float peak_narrowing = 0.0f;
    float glow_strength = 0.0f;
};
DiskShape disk_shape(const Chroma2Params& params);

// max(exposure * disk_gain, 0).
float effective_gain(float exposure, float disk_gain);

// (1/144) * sum over the fold bins c of (1 - exp(-gain * sum over the nine octaves o of
// helix[c + 144 o])). `helix` holds the 1296 helix values.
float fold_average_drive(std::span<const float> helix, float gain);

}  // namespace corvanite
