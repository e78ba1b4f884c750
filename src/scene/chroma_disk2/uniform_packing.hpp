#pragma once
// The end of every frame's update: layer focus over the effect sliders, and the packing
// of the scene uniforms from the controls and the percept-layer state.
//
// Every control is clamped to its range again here, so the shader never sees a value the
// panel could not set. Packing writes every lane of the block; lanes not named by a layer
// stay 0, and array entries at or beyond their count are zero.

#include <cstdint>
#include <span>

#include "scene/chroma_disk2/chroma2_controls.hpp"
#include "scene/chroma_disk2/scene_uniforms.hpp"

namespace corvanite {

// The nine percept layers' final gains (one per `PerceptFocus` value from root_core on).
struct LayerValues {
    float root_core = 0.0f;              // root.z
    float interval_arcs = 0.0f;          // fx.y
    float attack_trace = 0.0f;           // onset_profile_tuning.z
    float onset_blooms = 0.0f;           // fx.z
    float noise_air = 0.0f;              // air.y
    float pulse_breathing = 0.0f;        // air.z
    float roughness_tremor = 0.0f;       // fx.x
    float sharpness_temperature = 0.0f;  // air.w
    float pitch_rays = 0.0f;             // fx.w

    friend bool operator==(const LayerValues&, const LayerValues&) = default;
};

// Layer state the sliders combine with.
struct LayerInputs {
    float pulse_level = 0.0f;        // signed breathing factor
    float roughness_level = 0.0f;    // smoothed tremor level
    float temperature_shift = 0.0f;  // smoothed sharpness shift
};

// Each layer's slider value; with a focus other than `all` only the focused layer keeps
// it (`none` zeroes all nine).
LayerValues apply_layer_focus(const Chroma2Params& params, PerceptFocus focus, const LayerInputs& inputs);

// The state the percept layers leave for the packing. Arrays borrow; entries beyond their
// count, and beyond the block's room, are not read.
struct PackingInputs {
    float effective_gain = 0.0f;       // style.z
    float fold_average_drive = 0.0f;   // style.w
    float root_position = 0.0f;        // helix bins
    float root_fusion = 0.0f;
    float root_presence = 0.0f;
    float air_noisiness = 0.0f;
    float air_register_low = 0.0f;
    float air_register_mid = 0.0f;
    float air_register_high = 0.0f;
    float air_register_tilt = 0.0f;
    float grain_clock = 0.0f;
    float twinkle_depth = 0.0f;
    float roughness_level = 0.0f;
    std::span<const float> roughness_profile_smoothed;  // kFoldBins values, or empty

    std::uint32_t dyad_count = 0;
    std::uint32_t bloom_count = 0;
    std::uint32_t ray_count = 0;
    std::uint32_t trace_count = 0;
    std::span<const UniformVec4> dyads;
    std::span<const UniformVec4> onset_blooms;
    std::span<const UniformVec4> onset_bloom_traits;
    std::span<const UniformVec4> onset_profiles;  // 144 cells per bloom
    std::span<const UniformVec4> rays;
    std::span<const UniformVec4> attack_traces;
    std::span<const UniformVec4> attack_glints;  // 3 per trace
};

// Fills every lane of `out`.
void pack_scene_uniforms(const Chroma2Params& params, const LayerValues& layers, const PackingInputs& inputs,
                         SceneUniforms& out);

}  // namespace corvanite
