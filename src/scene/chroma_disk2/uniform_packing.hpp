#pragma once
// The end of every frame's update: layer focus over the effect sliders, and the packing
// of the scene uniforms from the controls and the percept-layer state.
//
// Every control is clamped to its range again here, so the shader never sees a value the
// panel could not set. Packing writes every lane of the block; lanes not named by a layer
// stay 0, and array entries at or beyond their count are zero.

#include "scene/chroma_disk2/chroma2_controls.hpp"
#include "scene/chroma_disk2/chroma2_layer_state.hpp"
#include "scene/chroma_disk2/layer_outputs.hpp"
#include "scene/chroma_disk2/scene_uniforms.hpp"

namespace corvanite {

// Layer state the sliders combine with.
struct LayerInputs {
    float pulse_level = 0.0f;        // signed breathing factor
    float roughness_level = 0.0f;    // smoothed tremor level
    float temperature_shift = 0.0f;  // smoothed sharpness shift
};

// Each layer's slider value; with a focus other than `all` only the focused layer keeps
// it (`none` zeroes all nine).
LayerValues apply_layer_focus(const Chroma2Params& params, PerceptFocus focus, const LayerInputs& inputs);

// Fills every lane of `out` from the controls, the layers' final gains, their state and this
// frame's outputs. Entries beyond an output's count are not read; counts beyond the block's
// room are cut to it.
void pack_scene_uniforms(const Chroma2Params& params, const LayerValues& layers, const PerceptLayerState& state,
                         const PerceptOutputs& outputs, SceneUniforms& out);

}  // namespace corvanite
