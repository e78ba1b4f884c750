/*
 * Runs one frame of the Chroma 2 scene as a fixed chain of steps that share a FrameState. The
 * clock step picks the frame's store and time step: the views' live store, or a snapshot copied
 * from it while analysis is frozen. The next step clears analysis-derived state when the run's
 * generation or sample rate changes. Then the newest constant-Q item is checked for novelty and
 * hops advanced, and that item feeds the heard helix together with the newest excitation and
 * tonality items. Last, the percept layers run, their results are packed into uniforms and
 * diagnostics, and run_frame_update uploads them.
 */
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

// Compares the floats by bit pattern, so a NaN key matched against the same NaN counts as
// unchanged, while 0.0 and -0.0 count as different.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

template <typename T>
std::span<const T> span_of(const SharedArray<T>& array) {
    // An empty handle yields an empty span, so readers see zero elements instead of dereferencing
    // it.
    return array ? std::span<const T>(*array) : std::span<const T>{};
}

// Used as a per-frame decay: 0.97 over 60 live frames leaves 0.97^60 ≈ 0.16 of each bin.
void scale_helix(HeardHelixState& heard, float factor) {
    for (float& h : heard.helix) {
        h *= factor;
    }
}

}  // namespace

FrameState advance_frame_clock(Chroma2Scene& scene, const SceneFrame& frame,
                               const std::shared_ptr<const ProductHistories>& views_store) {
    FrameState state;
    // fmax ignores a NaN operand, so a NaN, zero or negative smoothed rate all give 1.
    state.fps = std::fmax(frame.smoothed_fps, 1.0f);
    FreezeState& freeze = scene.freeze;
    if (!freeze.freeze_analysis) {
        // A negative or NaN frame time counts as 0.
        const float dt0 = std::fmax(frame.delta_time, 0.0f);
        // First live frame after a freeze drops the snapshot and clears the analysis state and run
        // key, so reset_on_new_run records the live store's generation afresh.
        if (freeze.frozen_snapshot) {
            freeze.frozen_snapshot.reset();
            scene.reset_analysis_state();
            scene.seen_run = AnalysisRunKey{};
        }
        // Caps the step at 1 s: after a 3.2 s stall the clock and every easing advance by 1 s
        // only.
        state.dt = std::fmin(dt0, 1.0f);
        scene.local_clock += state.dt;
        state.live = true;
        state.store = views_store;
        return state;
    }
    // Captures on the first frozen frame and again on a requested recapture; otherwise the
    // existing snapshot is reused unchanged.
    if (!freeze.frozen_snapshot || freeze.recapture_pending) {
        // Only a recapture, not a first capture, re-arms the newest-item markers below.
        const bool recapture = freeze.frozen_snapshot != nullptr;
        // Copies the pointed-to store, so views_store must not be null here.
        freeze.frozen_snapshot = std::make_shared<const ProductHistories>(*views_store);
        // This rate becomes fps for every frozen frame until the next capture.
        freeze.capture_frame_rate = state.fps;
        freeze.recapture_pending = false;
        if (recapture) {
            // The newest items of the new snapshot count as new once.
            scene.heard.last_cqt_sample_index.reset();
            scene.layers.onsets.last_onset_sample_index.reset();
            scene.layers.braces.last_dissonance_sample_index.reset();
            scene.layers.tremor.last_roughness_sample_index.reset();
        }
    }
    state.store = freeze.frozen_snapshot;
    state.fps = std::fmax(freeze.capture_frame_rate, 1.0f);
    // A zero step keeps the clock and every time-based easing still while frozen.
    state.dt = 0.0f;
    state.live = false;
    return state;
}

void reset_on_new_run(Chroma2Scene& scene, FrameState& state) {
    const ProductHistories& store = *state.store;
    AnalysisRunKey& seen = scene.seen_run;
    // A generation change counts only after a generation has been recorded; the first store after
    // a reset just records its own.
    const bool new_generation = seen.seen_generation && *seen.seen_generation != store.analysis_generation;
    if (new_generation || !same_bits(seen.seen_sample_rate, store.sample_rate_hz)) {
        scene.reset_analysis_state();
    }
    seen.seen_generation = store.analysis_generation;
    seen.seen_sample_rate = store.sample_rate_hz;
    state.now = scene.local_clock;
    // Two ears need a presentation tag that is neither 0 nor kNoPresentation.
    state.two_ears = store.presentation != 0 && store.presentation != kNoPresentation;
}

void take_newest_cqt(Chroma2Scene& scene, FrameState& state) {
    const auto& ring = state.store->ring<AnalysisProduct::CqtMagnitudeStereo>();
    // With no constant-Q item, the helix fades by 0.97 per live frame and is left untouched while
    // frozen.
    if (ring.empty()) {
        state.has_cqt = false;
        state.new_cqt_frame = false;
        state.hops_advanced = 1;
        if (state.live) {
            scale_helix(scene.heard, 0.97f);
        }
        return;
    }
    const HistoryEntry& item = ring.back();
    const std::uint64_t s = item.sample_index;
    // A zero hop size counts as 1, so the hop division below never divides by zero.
    const std::uint64_t h = std::max<std::uint64_t>(item.hop_size, 1);
    state.has_cqt = true;
    std::optional<std::uint64_t>& last = scene.heard.last_cqt_sample_index;
    // Same sample index as last frame: not a new item, and a gentler 0.995 decay while live.
    if (last && *last == s) {
        state.new_cqt_frame = false;
        state.hops_advanced = 1;
        if (state.live) {
            scale_helix(scene.heard, 0.995f);
        }
    } else {
        state.new_cqt_frame = true;
        // Hops is the sample gap over the hop, at least 1: last 10240, now 11264, hop 512 gives 2.
        // A first item or a backwards index gives 1.
        state.hops_advanced = (last && *last < s) ? std::max<std::uint64_t>(1, (s - *last) / h) : 1;
        last = s;
    }
    // Runs for repeated items too; it returns at once while rate and hop are unchanged.
    ensure_bin_tables(scene.bin_tables, item.sample_rate_hz, h);
}

void ensure_bin_tables(HelixBinTables& tables, float sample_rate_hz, std::uint64_t hop) {
    // The rebuild key is the bitwise sample rate, the hop, and a table already kHelixBins long.
    if (same_bits(sample_rate_hz, tables.tables_sample_rate) && hop == tables.tables_hop &&
        tables.bin_stft_positions.size() == kHelixBins) {
        return;
    }
    // The outputs are sized to the frequency list first, because build_bin_tables writes through
    // spans and cannot grow them.
    tables.bin_stft_positions.resize(tables.bin_frequencies_hz.size());
    tables.gate_coefficients.resize(tables.bin_frequencies_hz.size());
    build_bin_tables(tables.bin_frequencies_hz, sample_rate_hz, hop, tables.bin_stft_positions,
                     tables.gate_coefficients);
    tables.tables_sample_rate = sample_rate_hz;
    tables.tables_hop = hop;
}

HelixDiagnostics update_scene_helix(Chroma2Scene& scene, const FrameState& state) {
    const ProductHistories& store = *state.store;
    // back() is read unchecked, so callers run this only when has_cqt is true.
    const HistoryEntry& cqt = store.ring<AnalysisProduct::CqtMagnitudeStereo>().back();

    HeardHelixInput in;
    in.cqt_left = span_of(cqt.left);
    in.cqt_right = span_of(cqt.right);
    in.cqt_sample_index = cqt.sample_index;
    in.two_ears = state.two_ears;
    in.live = state.live;
    in.new_cqt_frame = state.new_cqt_frame;
    in.hops_advanced = state.hops_advanced;
    HelixBinTables& tables = scene.bin_tables;
    // These spans borrow the scene's tables and the store's arrays; state keeps the store alive
    // for the call.
    in.bin_stft_positions = tables.bin_stft_positions;
    in.gate_coefficients = tables.gate_coefficients;

    // Without an excitation item, has_excitation stays false and the audibility gates keep their
    // values.
    if (const auto& ring = store.ring<AnalysisProduct::ExcitationStereo>(); !ring.empty()) {
        const ExcitationRecord& e = ring.back();
        in.has_excitation = true;
        in.audibility_left = span_of(e.audibility_left);
        in.audibility_right = span_of(e.audibility_right);
        in.audibility_warmup = e.stamp.fill_ratio;
    }
    if (const auto& ring = store.ring<AnalysisProduct::TonalityHmsStereo>(); !ring.empty()) {
        const TonalityHmsRecord& t = ring.back();
        // The band table is rebuilt only when the tonality band list differs from the one it was
        // built for, or its size is not kHelixBins.
        if (t.band_centres_hz != tables.tables_band_list || tables.bin_tonality_bands.size() != kHelixBins) {
            tables.bin_tonality_bands.resize(tables.bin_frequencies_hz.size());
            map_bins_to_bands(tables.bin_frequencies_hz, span_of(t.band_centres_hz), tables.bin_tonality_bands);
            // Keeps a copy of the band list as the key for the check above.
            tables.tables_band_list = t.band_centres_hz;
        }
        in.has_tonality = true;
        in.tonality_left = span_of(t.left.specific_tonality);
        in.tonality_right = span_of(t.right.specific_tonality);
        in.tonality_warmup = t.stamp.fill_ratio;
        in.bin_bands = tables.bin_tonality_bands;
    }
    return update_heard_helix(scene.params, in, scene.heard);
}

void pack_frame(Chroma2Scene& scene, const FrameState& state, const HelixDiagnostics& helix,
                const PerceptOutputs& percepts, SceneUniforms& out) {
    const PerceptLayerState& layers = scene.layers;
    // The focused final values feed both the packing and the diagnostics, so both see the same
    // numbers.
    const LayerValues finals = apply_layer_focus(scene.params, scene.percept_focus,
                                                 {.pulse_level = percepts.pulse.level,
                                                  .roughness_level = layers.tremor.roughness_level,
                                                  .temperature_shift = layers.temperature.temperature_shift});
    pack_scene_uniforms(scene.params, finals, layers, percepts, out);
    // The drawn counts are read back from the packed lanes in x, y, w, z order.
    const DrawnCounts drawn{static_cast<std::uint64_t>(out.counts.x), static_cast<std::uint64_t>(out.counts.y),
                            static_cast<std::uint64_t>(out.counts.w), static_cast<std::uint64_t>(out.counts.z)};
    scene.percept_diagnostics = diagnose_frame(scene.params, layers, percepts, finals, helix, drawn, *state.store,
                                               state.two_ears, state.fps);
}

PerceptFrame percept_frame_of(const FrameState& state) {
    // Hands the layers a raw pointer that stays valid only while state's shared_ptr lives.
    return PerceptFrame{state.store.get(), state.live, state.dt, state.now, state.fps, state.two_ears};
}

FrameState compute_frame(Chroma2Scene& scene, const SceneFrame& frame,
                         const std::shared_ptr<const ProductHistories>& views_store, SceneUniforms& out) {
    // Each step reads fields the step before it set, so the order is fixed.
    FrameState state = advance_frame_clock(scene, frame, views_store);
    reset_on_new_run(scene, state);
    take_newest_cqt(scene, state);
    HelixDiagnostics helix;
    // Without a constant-Q item the helix is not updated, and the layers and diagnostics get a
    // default-constructed report.
    if (state.has_cqt) {
        helix = update_scene_helix(scene, state);
    }
    // About 20 KB, only for this frame.
    PerceptOutputs percepts;
    update_percept_layers(scene.params, percept_frame_of(state), scene.heard.helix, helix, scene.layers, percepts);
    pack_frame(scene, state, helix, percepts, out);
    return state;
}

void run_frame_update(Chroma2Scene& scene, const SceneUpdateContext& context) {
    // Skips the whole frame, including the clock, when there is no GPU part or no histories.
    if (!scene.gpu || !context.views.histories) {
        return;
    }
    SceneUniforms staging;
    compute_frame(scene, context.frame, context.views.histories, staging);
    // The helix is uploaded after compute_frame, so it carries this frame's update.
    upload_chroma2_buffers(*scene.gpu, context.device, context.queue, scene.heard.helix, staging);
}

}  // namespace corvanite
