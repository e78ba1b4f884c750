/*
 * Fills the shader's uniform block each frame from parameters, layer values, layer state and layer
 * outputs. apply_layer_focus gives the layers' strengths and keeps only one of them when a single
 * layer is focused. pack_scene_uniforms runs five packers, each writing its own members of
 * SceneUniforms. Together they write every member, so the block needs no clearing beforehand.
 * Event arrays are copied only up to their counts and the rest is zeroed, so the shader sees zeros
 * past each count.
 */
#include "scene/chroma_disk2/uniform_packing.hpp"

#include <algorithm>
#include <cmath>

#include "scene/chroma_disk2/disk_drive.hpp"
#include "scene/chroma_disk2/percept_frame.hpp"

namespace corvanite {

namespace {

// Copies min(count, room, given) entries and zeroes the rest of the destination; returns
// the number copied.
template <std::size_t N, std::size_t M>
std::uint32_t copy_entries(std::array<UniformVec4, N>& dst, const std::array<UniformVec4, M>& src, std::size_t count) {
    // With count 7, N 4 and M 8, 4 entries are copied and none are zeroed; with count 2, 2 are
    // copied and 2 are zeroed.
    const std::size_t n = std::min({count, N, src.size()});
    // copy_n returns the end of the copied range, which is where zeroing starts.
    std::fill(std::copy_n(src.begin(), n, dst.begin()), dst.end(), UniformVec4{});
    return static_cast<std::uint32_t>(n);
}

}  // namespace

LayerValues apply_layer_focus(const Chroma2Params& params, PerceptFocus focus, const LayerInputs& inputs) {
    LayerValues all;
    all.root_core = clampf(params.core_brightness, 0.0f, 2.0f);
    all.interval_arcs = clampf(params.arc_strength, 0.0f, 2.0f);
    all.attack_trace = clampf(params.attack_trace_strength, 0.0f, 2.0f);
    all.onset_blooms = clampf(params.onset_bloom_strength, 0.0f, 2.0f);
    all.noise_air = clampf(params.air_strength, 0.0f, 2.0f);
    // The pulse level passes through unclamped.
    all.pulse_breathing = inputs.pulse_level;
    all.roughness_tremor = clampf(inputs.roughness_level * params.roughness_strength, 0.0f, 1.5f);
    // This stays signed, because the temperature shift can be negative.
    all.sharpness_temperature = clampf(params.temperature_strength, 0.0f, 1.5f) * inputs.temperature_shift;
    all.pitch_rays = clampf(params.ray_strength, 0.0f, 2.0f);

    // Every layer that is not chosen keeps LayerValues' default value.
    LayerValues focused;
    switch (focus) {
        // All returns the strengths unfiltered.
        case PerceptFocus::All: return all;
        case PerceptFocus::None: break;
        case PerceptFocus::RootCore: focused.root_core = all.root_core; break;
        case PerceptFocus::IntervalArcs: focused.interval_arcs = all.interval_arcs; break;
        case PerceptFocus::AttackTrace: focused.attack_trace = all.attack_trace; break;
        case PerceptFocus::OnsetBlooms: focused.onset_blooms = all.onset_blooms; break;
        case PerceptFocus::NoiseAir: focused.noise_air = all.noise_air; break;
        case PerceptFocus::PulseBreathing: focused.pulse_breathing = all.pulse_breathing; break;
        case PerceptFocus::RoughnessTremor: focused.roughness_tremor = all.roughness_tremor; break;
        case PerceptFocus::SharpnessTemperature:
            focused.sharpness_temperature = all.sharpness_temperature;
            break;
        case PerceptFocus::PitchRays: focused.pitch_rays = all.pitch_rays; break;
        // None and Count give every layer its default.
        case PerceptFocus::Count: break;
    }
    return focused;
}

namespace {

// The disk's shape and drive.
void pack_disk(const Chroma2Params& params, const ExposureOutput& exposure, SceneUniforms& out) {
    const DiskShape shape = disk_shape(params);
    out.geom = {shape.inner_radius, shape.base_radius, shape.edge_softness, shape.band_softness};
    // The exposure stage provides the gain and the fold-average drive.
    out.style = {shape.peak_narrowing, shape.glow_strength, exposure.effective_gain, exposure.fold_average_drive};
    out.halo_shape = {clampf(params.halo_emission_ramp, 0.0f, 1.0f), clampf(params.halo_angular_support, 0.0f, 1.0f),
                      0.0f, 0.0f};
}

// The layers drawn over the whole disk: root core, noise air with its twinkle and grain,
// and the strengths of the others.
void pack_field_layers(const LayerValues& layers, const PerceptLayerState& state, const PerceptOutputs& outputs,
                       SceneUniforms& out) {
    const RootCoreState& root = state.root;
    const NoiseAirState& air = state.air;
    // The root position passes through unclamped; the other lanes are clamped to [0, 1].
    out.root = {root.root_position, clampf(root.root_fusion, 0.0f, 1.0f), layers.root_core,
                clampf(root.root_presence, 0.0f, 1.0f)};
    out.air = {clampf(air.air_noisiness, 0.0f, 1.0f), layers.noise_air, layers.pulse_breathing,
               layers.sharpness_temperature};
    out.air_bands = {clampf(air.air_register_low, 0.0f, 1.0f), clampf(air.air_register_mid, 0.0f, 1.0f),
                     clampf(air.air_register_high, 0.0f, 1.0f), state.twinkle.grain_clock};
    // The register tilt is signed, so it is clamped to [-1, 1].
    out.air_texture = {clampf(air.air_register_tilt, -1.0f, 1.0f), 0.0f, outputs.twinkle.depth, 0.0f};
    out.fx = {layers.roughness_tremor, layers.interval_arcs, layers.onset_blooms, layers.pitch_rays};
}

// The drawn entries of the braces, blooms, rays and traces, and their counts.
void pack_events(const PerceptOutputs& outputs, SceneUniforms& out) {
    // The count that is packed is the number actually copied, so it never exceeds the array's room
    // even if the output claims more.
    const std::uint32_t dyads = copy_entries(out.dyads, outputs.braces.dyads, outputs.braces.count);
    const OnsetBloomOutput& b = outputs.blooms;
    const std::uint32_t blooms = copy_entries(out.onset_blooms, b.blooms, b.count);
    // The traits use the bloom count that was copied, which keeps them aligned with the blooms.
    copy_entries(out.onset_bloom_traits, b.traits, blooms);
    // Each bloom owns kFoldBins consecutive vec4s, so 2 blooms copy 288 entries.
    copy_entries(out.onset_profiles, b.profiles, blooms * kFoldBins);
    const std::uint32_t rays = copy_entries(out.rays, outputs.rays.rays, outputs.rays.count);
    const AttackTraceOutput& t = outputs.traces;
    const std::uint32_t traces = copy_entries(out.attack_traces, t.traces, t.count);
    // Each trace brings kGlintsPerTrace glints.
    copy_entries(out.attack_glints, t.glints, traces * kGlintsPerTrace);
    out.counts = {static_cast<float>(dyads), static_cast<float>(blooms), static_cast<float>(rays),
                  static_cast<float>(traces)};
}

// The profile shape has mean one again after dividing by its level; an unusable level
// packs the flat shape.
void pack_roughness_profile(const RoughnessTremorState& tremor, SceneUniforms& out) {
    const float level = tremor.roughness_level;
    // A NaN level fails the finite test and packs the flat shape.
    const bool shaped = std::isfinite(level) && level > 1e-7f;
    for (std::size_t b = 0; b < kFoldBins; ++b) {
        float value = 1.0f;
        if (shaped) {
            const float smoothed = tremor.roughness_profile_smoothed[b];
            // For level 0.4 and a smoothed value of 0.6, the bin gets 1.5; a non-finite bin gets
            // 0.
            value = std::isfinite(smoothed) ? std::max(smoothed, 0.0f) / level : 0.0f;
        }
        // Bin 5, for example, goes to lane y of vec 1.
        uniform_lane(out.roughness_profile[b / 4], b % 4) = value;
    }
}

// The onset spectrum tuning and the melodic current's appearance.
void pack_current(const Chroma2Params& params, const LayerValues& layers, SceneUniforms& out) {
    const MelodicCurrentAppearance& mc = params.melodic_current;
    out.onset_profile_tuning = {clampf(params.onset_spectrum_memory, 0.0f, 1.0f),
                                clampf(params.onset_chroma_inheritance, 0.0f, 1.0f), layers.attack_trace, 0.0f};
    // Each appearance value is clamped to its own range before packing.
    out.current_shape = {clampf(mc.trail_length, 0.04f, 0.3f), clampf(mc.ribbon_width, 0.35f, 2.5f),
                         clampf(mc.aura_spread, 0.25f, 2.5f), clampf(mc.head_size, 0.35f, 2.0f)};
    out.current_form = {clampf(mc.head_form, 0.0f, 1.0f), clampf(mc.braiding, 0.0f, 2.5f), clampf(mc.twist, 0.0f, 5.0f),
                        clampf(mc.internal_flow, 0.0f, 3.0f)};
    out.current_motion = {clampf(mc.gesture_duration, 0.5f, 2.0f), clampf(mc.attack_ease, 0.03f, 0.5f),
                          clampf(mc.hold_phase, 0.1f, 1.4f), clampf(mc.release_phase, 0.1f, 1.8f)};
    out.current_color = {clampf(mc.spectral_color, 0.0f, 1.25f), clampf(mc.saturation, 0.0f, 2.0f),
                         clampf(mc.color_sweep, 0.0f, 1.0f), clampf(mc.pearl_highlight, 0.0f, 2.0f)};
    out.current_material = {clampf(mc.aura, 0.0f, 2.0f), clampf(mc.relief, 0.0f, 1.5f),
                            clampf(mc.repetition_emphasis, 0.0f, 2.0f), clampf(mc.quiet_event_lift, 0.0f, 1.0f)};
}

}  // namespace

void pack_scene_uniforms(const Chroma2Params& params, const LayerValues& layers, const PerceptLayerState& state,
                         const PerceptOutputs& outputs, SceneUniforms& out) {
    // The five packers write disjoint members, so their order does not change the result.
    pack_disk(params, outputs.exposure, out);
    pack_field_layers(layers, state, outputs, out);
    pack_events(outputs, out);
    pack_roughness_profile(state.tremor, out);
    pack_current(params, layers, out);
}

}  // namespace corvanite
