#pragma once
// The Chroma scene's uniform block and what fills it each frame.

#include <cstddef>
#include <span>

#include "scene/chroma_disk/chroma_disk_params.hpp"

namespace corvanite {

// The shader's `ChromaDiskUniforms` block (std140, group 3 binding 0): twelve separate
// floats, 48 bytes, in this order.
struct ChromaDiskUniforms {
    float disk_gain = 0.0f;
    float inner_radius = 0.0f;
    float base_radius = 0.0f;
    float octave_blend = 0.0f;
    float peak_narrowing = 0.0f;
    float spoke_concavity = 0.0f;
    float edge_softness = 0.0f;
    float glow_strength = 0.0f;
    float bloom_strength = 0.0f;
    float palette_curve = 0.0f;
    float fold_average_drive = 0.0f;
    float padding = 0.0f;
};
static_assert(sizeof(ChromaDiskUniforms) == 48);

// The block for these controls: each control clamped to the range the shader works in
// (the disk gain only from below, at 0), the fold drive to 0 ... 1, the padding 0.
ChromaDiskUniforms chroma_disk_uniforms(const ChromaDiskParams& params, float fold_average_drive);

// The mean over the fold bins of 1 - e^(-max(0, (left + right) / 2) * max(gain, 0)), summed
// in f32 in bin order; 0 when the slices are empty or differ in length.
float chroma_fold_average_drive(std::span<const float> left, std::span<const float> right, float disk_gain);

}  // namespace corvanite
