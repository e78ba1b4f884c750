#include "scene/chroma_disk2/frame_update.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "scene/chroma_disk2/disk_drive.hpp"
#include "scene/chroma_disk2/heard_helix.hpp"
#include "scene/chroma_disk2/percept_layers.hpp"
#include "scene/chroma_disk2/uniform_packing.hpp"
#include "scene/scene_views.hpp"

namespace corvanite {

namespace {

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

template <typename T>
std::span<const T> span_of(const SharedArray<T>& array) {
    return array ? std::span<const T>(*array) : std::span<const T>{};
}

void scale_helix(Chroma2Scene& scene, float factor) {
    for (float& h : scene.helix) {
        h *= factor;
    }
}

}  // namespace

FrameState advance_frame_clock(Chroma2Scene& scene, const SceneFrame& frame,
                               const std::shared_ptr<const ProductHistories>& views_store) {
    FrameState state;
    state.fps = std::fmax(frame.smoothed_fps, 1.0f);
    if (!scene.freeze_analysis) {
        const float dt0 = std::fmax(frame.delta_time, 0.0f);
        if (scene.frozen_snapshot) {
            scene.frozen_snapshot.reset();
            scene.reset_analysis_state();
            scene.seen_generation.reset();
            scene.seen_sample_rate = 0.0f;
        }
        state.dt = std::fmin(dt0, 1.0f);
        scene.local_clock += state.dt;
        state.live = true;
        state.store = views_store;
        return state;
    }
    if (!scene.frozen_snapshot || scene.recapture_pending) {
        const bool recapture = scene.frozen_snapshot != nullptr;
        scene.frozen_snapshot = std::make_shared<const ProductHistories>(*views_store);
        scene.capture_frame_rate = state.fps;
        scene.recapture_pending = false;
        if (recapture) {
            // The newest items of the new snapshot count as new once.
            scene.last_cqt_sample_index.reset();
            scene.last_onset_sample_index.reset();
            scene.last_dissonance_sample_index.reset();
            scene.last_roughness_sample_index.reset();
        }
    }
    state.store = scene.frozen_snapshot;
    state.fps = std::fmax(scene.capture_frame_rate, 1.0f);
    state.dt = 0.0f;
    state.live = false;
    return state;
}

void reset_on_new_run(Chroma2Scene& scene, FrameState& state) {
    const ProductHistories& store = *state.store;
    const bool new_generation = scene.seen_generation && *scene.seen_generation != store.analysis_generation;
    if (new_generation || !same_bits(scene.seen_sample_rate, store.sample_rate_hz)) {
        scene.reset_analysis_state();
    }
    scene.seen_generation = store.analysis_generation;
    scene.seen_sample_rate = store.sample_rate_hz;
    state.now = scene.local_clock;
    state.two_ears = store.presentation != 0 && store.presentation != kNoPresentation;
}

void take_newest_cqt(Chroma2Scene& scene, FrameState& state) {
    const auto& ring = state.store->ring<AnalysisProduct::CqtMagnitudeStereo>();
    if (ring.empty()) {
        state.has_cqt = false;
        state.new_cqt_frame = false;
        state.hops_advanced = 1;
        if (state.live) {
            scale_helix(scene, 0.97f);
        }
        return;
    }
    const HistoryEntry& item = ring.back();
    const std::uint64_t s = item.sample_index;
    const std::uint64_t h = std::max<std::uint64_t>(item.hop_size, 1);
    state.has_cqt = true;
    if (scene.last_cqt_sample_index && *scene.last_cqt_sample_index == s) {
        state.new_cqt_frame = false;
        state.hops_advanced = 1;
        if (state.live) {
            scale_helix(scene, 0.995f);
        }
    } else {
        const auto last = scene.last_cqt_sample_index;
        state.new_cqt_frame = true;
        state.hops_advanced = (last && *last < s) ? std::max<std::uint64_t>(1, (s - *last) / h) : 1;
        scene.last_cqt_sample_index = s;
    }
    ensure_bin_tables(scene, item.sample_rate_hz, h);
}

void ensure_bin_tables(Chroma2Scene& scene, float sample_rate_hz, std::uint64_t hop) {
    if (same_bits(sample_rate_hz, scene.tables_sample_rate) && hop == scene.tables_hop &&
        scene.bin_stft_positions.size() == kHelixBins) {
        return;
    }
    scene.bin_stft_positions.resize(scene.bin_frequencies_hz.size());
    scene.gate_coefficients.resize(scene.bin_frequencies_hz.size());
    build_bin_tables(scene.bin_frequencies_hz, sample_rate_hz, hop, scene.bin_stft_positions, scene.gate_coefficients);
    scene.tables_sample_rate = sample_rate_hz;
    scene.tables_hop = hop;
}

HelixDiagnostics update_scene_helix(Chroma2Scene& scene, const FrameState& state) {
    const ProductHistories& store = *state.store;
    const HistoryEntry& cqt = store.ring<AnalysisProduct::CqtMagnitudeStereo>().back();

    HeardHelixInput in;
    in.cqt_left = span_of(cqt.left);
    in.cqt_right = span_of(cqt.right);
    in.cqt_sample_index = cqt.sample_index;
    in.two_ears = state.two_ears;
    in.live = state.live;
    in.new_cqt_frame = state.new_cqt_frame;
    in.hops_advanced = state.hops_advanced;
    in.bin_stft_positions = scene.bin_stft_positions;
    in.gate_coefficients = scene.gate_coefficients;

    if (const auto& ring = store.ring<AnalysisProduct::ExcitationStereo>(); !ring.empty()) {
        const ExcitationRecord& e = ring.back();
        in.has_excitation = true;
        in.audibility_left = span_of(e.audibility_left);
        in.audibility_right = span_of(e.audibility_right);
        in.audibility_warmup = e.stamp.fill_ratio;
    }
    if (const auto& ring = store.ring<AnalysisProduct::TonalityHmsStereo>(); !ring.empty()) {
        const TonalityHmsRecord& t = ring.back();
        if (t.band_centres_hz != scene.tables_band_list || scene.bin_tonality_bands.size() != kHelixBins) {
            scene.bin_tonality_bands.resize(scene.bin_frequencies_hz.size());
            map_bins_to_bands(scene.bin_frequencies_hz, span_of(t.band_centres_hz), scene.bin_tonality_bands);
            scene.tables_band_list = t.band_centres_hz;
        }
        in.has_tonality = true;
        in.tonality_left = span_of(t.left.specific_tonality);
        in.tonality_right = span_of(t.right.specific_tonality);
        in.tonality_warmup = t.stamp.fill_ratio;
        in.bin_bands = scene.bin_tonality_bands;
    }
    return update_heard_helix(scene.params, in, {scene.helix, scene.audibility_gate_left, scene.audibility_gate_right});
}

namespace {

// The newest active bloom (latest birth, the later slot on a tie).
BloomTraits newest_bloom_traits(const Chroma2Scene& scene) {
    const OnsetBloomEvent* newest = nullptr;
    for (const OnsetBloomEvent& e : scene.onset_bloom_events) {
        if (e.active && (newest == nullptr || e.birth_time >= newest->birth_time)) {
            newest = &e;
        }
    }
    return newest ? BloomTraits{newest->flux_brightness, newest->participation_density, newest->lr_bias} : BloomTraits{};
}

// The active track with the greatest brightness (the later slot on a tie).
BraceReading dominant_brace(const Chroma2Scene& scene) {
    const DyadTrack* best = nullptr;
    for (const DyadTrack& t : scene.dyad_tracks) {
        if (t.active && (best == nullptr || t.brightness >= best->brightness)) {
            best = &t;
        }
    }
    return best ? BraceReading{best->brightness, best->tension, best->beat_hz} : BraceReading{};
}

// The newest onset value, the larger ear with two ears, at least 0; 0 with an empty ring.
float onset_value(const ProductHistories& store, bool two_ears) {
    const auto& ring = store.ring<AnalysisProduct::OnsetEnvelopeStereo>();
    if (ring.empty()) {
        return 0.0f;
    }
    const OnsetEnvelopeRecord& o = ring.back();
    float value = o.left;
    if (two_ears) {
        const float m = std::fmax(o.left, o.right);
        value = std::isnan(m) ? o.left : m;
    }
    return std::fmax(value, 0.0f);
}

}  // namespace

void pack_frame(Chroma2Scene& scene, const FrameState& state, const HelixDiagnostics& helix,
                const PerceptOutputs& percepts, SceneUniforms& out) {
    const Chroma2Params& params = scene.params;
    const LayerSmoothingState& layer = scene.layer_smoothing_state;

    const LayerValues layers = apply_layer_focus(params, scene.percept_focus,
                                                 {.pulse_level = percepts.pulse_level,
                                                  .roughness_level = layer.roughness_level,
                                                  .temperature_shift = layer.temperature_shift});
    PackingInputs in;
    in.effective_gain = percepts.effective_gain;
    in.fold_average_drive = percepts.fold_average_drive;
    in.root_position = layer.root_position;
    in.root_fusion = layer.root_fusion;
    in.root_presence = layer.root_presence;
    in.air_noisiness = layer.air_noisiness;
    in.air_register_low = layer.air_register_low;
    in.air_register_mid = layer.air_register_mid;
    in.air_register_high = layer.air_register_high;
    in.air_register_tilt = layer.air_register_tilt;
    in.grain_clock = layer.grain_clock;
    in.twinkle_depth = percepts.twinkle_depth;
    in.roughness_level = layer.roughness_level;
    in.roughness_profile_smoothed = scene.roughness_profile_smoothed;
    in.dyad_count = percepts.dyad_count;
    in.bloom_count = percepts.bloom_count;
    in.ray_count = percepts.ray_count;
    in.trace_count = percepts.trace_count;
    in.dyads = percepts.dyads;
    in.onset_blooms = percepts.onset_blooms;
    in.onset_bloom_traits = percepts.onset_bloom_traits;
    in.onset_profiles = percepts.onset_profiles;
    in.rays = percepts.rays;
    in.attack_traces = percepts.attack_traces;
    in.attack_glints = percepts.attack_glints;
    pack_scene_uniforms(params, layers, in, out);

    // Diagnostics, rewritten in full.
    const ProductHistories& store = *state.store;
    PerceptDiagnostics& d = scene.percept_diagnostics;
    d = PerceptDiagnostics{};
    d.helix = helix;
    d.brace_count = static_cast<std::uint64_t>(out.counts.x);
    d.bloom_count = static_cast<std::uint64_t>(out.counts.y);
    d.ray_count = static_cast<std::uint64_t>(out.counts.z);
    d.trace_count = static_cast<std::uint64_t>(out.counts.w);
    d.folded_n5 = percepts.folded_n5;
    d.exposure_target = percepts.exposure_target;
    d.exposure = scene.exposure;
    d.effective_gain = percepts.effective_gain;
    d.noisiness_target = percepts.noisiness_target;
    d.air_noisiness = layer.air_noisiness;
    d.air_final = layers.noise_air * layer.air_noisiness;
    d.air_register_low = layer.air_register_low;
    d.air_register_mid = layer.air_register_mid;
    d.air_register_high = layer.air_register_high;
    d.air_register_tilt = layer.air_register_tilt;
    d.twinkle_rate_hz = percepts.twinkle_rate_hz;
    d.twinkle_depth = percepts.twinkle_depth;
    d.root_candidate = percepts.root_candidate;
    d.fusion_target = percepts.fusion_target;
    d.root_fusion = layer.root_fusion;
    d.presence_target = percepts.presence_target;
    d.root_presence = layer.root_presence;
    d.root_final = layers.root_core;
    d.onset_value = onset_value(store, state.two_ears);
    d.onset_mean = scene.onset_mean;
    d.onset_std = std::sqrt(std::fmax(scene.onset_variance, 0.0f));
    d.bloom_threshold = scene.onset_mean + clampf(params.onset_threshold_sigma, 1.5f, 5.0f) * d.onset_std + 1e-6f;
    d.newest_bloom_traits = newest_bloom_traits(scene);
    d.current_threshold = scene.onset_mean + percepts.current_sigma * d.onset_std + 1e-6f;
    d.current_sigma = percepts.current_sigma;
    d.current_pulse_clarity = percepts.current_pulse_clarity;
    d.last_concentration = percepts.last_concentration;
    d.current_final = layers.attack_trace;
    d.pulse_clarity_raw = percepts.pulse_clarity_raw;
    d.pulse_clarity_level = layer.pulse_clarity_level;
    d.pulse_rate_hz = percepts.pulse_rate_hz;
    d.pulse_fade = percepts.pulse_fade;
    d.pulse_final = layers.pulse_breathing;
    d.roughness_total = percepts.roughness_total;
    d.roughness_level_target = percepts.roughness_level_target;
    d.roughness_level = layer.roughness_level;
    d.tremor_final = layers.roughness_tremor;
    d.displayed_sharpness = percepts.displayed_sharpness;
    d.displayed_loudness = percepts.displayed_loudness;
    d.temperature_target = percepts.temperature_target;
    d.temperature_shift = layer.temperature_shift;
    d.temperature_final = layers.sharpness_temperature;
    d.dominant_brace = dominant_brace(scene);
    d.brace_final = layers.interval_arcs;
    d.bloom_final = layers.onset_blooms;
    d.vibrato_reading = percepts.vibrato_reading;
    d.vibrato_fade = rate_fade(percepts, d.vibrato_reading.rate_hz, 0.1f);
    d.ray_final = layers.pitch_rays;
    d.bloom_triggered = percepts.bloom_triggered;
    d.current_triggered = percepts.current_triggered;
}

PerceptFrame percept_frame_of(const FrameState& state) {
    return PerceptFrame{state.store.get(), state.live, state.dt, state.now, state.fps, state.two_ears};
}

FrameState compute_frame(Chroma2Scene& scene, const SceneFrame& frame,
                         const std::shared_ptr<const ProductHistories>& views_store, SceneUniforms& out) {
    FrameState state = advance_frame_clock(scene, frame, views_store);
    reset_on_new_run(scene, state);
    take_newest_cqt(scene, state);
    HelixDiagnostics helix;
    if (state.has_cqt) {
        helix = update_scene_helix(scene, state);
    }
    // About 20 KB, only for this frame.
    PerceptOutputs percepts;
    update_percept_layers(scene, percept_frame_of(state), helix, percepts);
    pack_frame(scene, state, helix, percepts, out);
    return state;
}

void run_frame_update(Chroma2Scene& scene, const SceneUpdateContext& context) {
    if (!scene.gpu || !context.views.histories) {
        return;
    }
    SceneUniforms staging;
    compute_frame(scene, context.frame, context.views.histories, staging);
    upload_chroma2_buffers(*scene.gpu, context.queue, scene.helix, staging);
}

}  // namespace corvanite
