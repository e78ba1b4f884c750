#include "scene/chroma_disk2/uniform_packing.hpp"

#include <algorithm>
#include <cmath>

#include "scene/chroma_disk2/percept_frame.hpp"

namespace corvanite {

namespace {

// Copies min(count, room, given) entries and zeroes the rest of the destination; returns
// the number copied.
template <std::size_t N>
std::uint32_t copy_entries(std::array<UniformVec4, N>& dst, std::span<const UniformVec4> src, std::size_t count) {
    const std::size_t n = std::min({count, N, src.size()});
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
    all.pulse_breathing = inputs.pulse_level;
    all.roughness_tremor = clampf(inputs.roughness_level * params.roughness_strength, 0.0f, 1.5f);
    all.sharpness_temperature = clampf(params.temperature_strength, 0.0f, 1.5f) * inputs.temperature_shift;
    all.pitch_rays = clampf(params.ray_strength, 0.0f, 2.0f);

    LayerValues focused;
    switch (focus) {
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
        case PerceptFocus::Count: break;
    }
    return focused;
}

void pack_scene_uniforms(const Chroma2Params& params, const LayerValues& layers, const PackingInputs& in,
                         SceneUniforms& out) {
    const MelodicCurrentAppearance& mc = params.melodic_current;

    out.geom = {clampf(params.inner_radius, 0.0f, 0.45f), clampf(params.base_radius, 0.04f, 0.6f),
                clampf(params.edge_softness, 0.002f, 0.05f), clampf(params.band_softness, 0.05f, 1.5f)};
    out.style = {clampf(params.peak_narrowing, 0.0f, 4.0f), clampf(params.glow_strength, 0.0f, 4.0f),
                 in.effective_gain, in.fold_average_drive};
    out.root = {in.root_position, clampf(in.root_fusion, 0.0f, 1.0f), layers.root_core,
                clampf(in.root_presence, 0.0f, 1.0f)};
    out.air = {clampf(in.air_noisiness, 0.0f, 1.0f), layers.noise_air, layers.pulse_breathing,
               layers.sharpness_temperature};
    out.air_bands = {clampf(in.air_register_low, 0.0f, 1.0f), clampf(in.air_register_mid, 0.0f, 1.0f),
                     clampf(in.air_register_high, 0.0f, 1.0f), in.grain_clock};
    out.air_texture = {clampf(in.air_register_tilt, -1.0f, 1.0f), 0.0f, in.twinkle_depth, 0.0f};
    out.fx = {layers.roughness_tremor, layers.interval_arcs, layers.onset_blooms, layers.pitch_rays};

    const std::uint32_t dyads = copy_entries(out.dyads, in.dyads, in.dyad_count);
    const std::uint32_t blooms = copy_entries(out.onset_blooms, in.onset_blooms, in.bloom_count);
    copy_entries(out.onset_bloom_traits, in.onset_bloom_traits, blooms);
    copy_entries(out.onset_profiles, in.onset_profiles, blooms * kFoldBins);
    const std::uint32_t rays = copy_entries(out.rays, in.rays, in.ray_count);
    const std::uint32_t traces = copy_entries(out.attack_traces, in.attack_traces, in.trace_count);
    copy_entries(out.attack_glints, in.attack_glints, traces * kGlintsPerTrace);
    out.counts = {static_cast<float>(dyads), static_cast<float>(blooms), static_cast<float>(rays),
                  static_cast<float>(traces)};

    // The profile shape has mean one again after dividing by its level; an unusable level
    // or a missing profile packs the flat shape.
    const bool shaped = std::isfinite(in.roughness_level) && in.roughness_level > 1e-7f &&
                        in.roughness_profile_smoothed.size() >= kFoldBins;
    for (std::size_t b = 0; b < kFoldBins; ++b) {
        float value = 1.0f;
        if (shaped) {
            const float smoothed = in.roughness_profile_smoothed[b];
            value = std::isfinite(smoothed) ? std::max(smoothed, 0.0f) / in.roughness_level : 0.0f;
        }
        uniform_lane(out.roughness_profile[b / 4], b % 4) = value;
    }

    out.onset_profile_tuning = {clampf(params.onset_spectrum_memory, 0.0f, 1.0f),
                                clampf(params.onset_chroma_inheritance, 0.0f, 1.0f), layers.attack_trace, 0.0f};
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
    out.halo_shape = {clampf(params.halo_emission_ramp, 0.0f, 1.0f), clampf(params.halo_angular_support, 0.0f, 1.0f),
                      0.0f, 0.0f};
}

}  // namespace corvanite
