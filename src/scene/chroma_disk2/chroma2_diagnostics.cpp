/*
 * Builds one frame's `PerceptDiagnostics`, mostly by copying the layers' output records and
 * smoothed state, and adds the few readings only the grids need: the newest active bloom's traits,
 * the brightest active brace, the newest onset value against both thresholds, the air's final
 * level and the vibrato's display fade. The helpers only read the state they are given and return
 * zeroed records when nothing is active.
 */
#include "scene/chroma_disk2/chroma2_diagnostics.hpp"

#include <cmath>

#include "scene/chroma_disk2/onset_blooms.hpp"
#include "scene/chroma_disk2/percept_frame.hpp"

namespace corvanite {

namespace {

// The newest active bloom (latest birth, the later slot on a tie).
BloomTraits newest_bloom_traits(const OnsetBloomState& blooms) {
    const OnsetBloomEvent* newest = nullptr;
    for (const OnsetBloomEvent& e : blooms.onset_bloom_events) {
        // `>=` lets a later slot replace an equal birth time, so ties go to the later slot; with
        // no active bloom the traits stay all zero.
        if (e.active && (newest == nullptr || e.birth_time >= newest->birth_time)) {
            newest = &e;
        }
    }
    return newest ? BloomTraits{newest->flux_brightness, newest->participation_density, newest->lr_bias} : BloomTraits{};
}

// The active track with the greatest brightness (the later slot on a tie).
BraceReading dominant_brace(const IntervalBraceState& braces) {
    const DyadTrack* best = nullptr;
    for (const DyadTrack& t : braces.dyad_tracks) {
        // The same `>=` tie rule as the bloom scan, on brightness.
        if (t.active && (best == nullptr || t.brightness >= best->brightness)) {
            best = &t;
        }
    }
    return best ? BraceReading{best->brightness, best->tension, best->beat_hz} : BraceReading{};
}

// The newest onset value, the larger ear with two ears, at least 0; 0 with an empty ring.
float newest_onset_value(const ProductHistories& store, bool two_ears) {
    const auto& ring = store.ring<AnalysisProduct::OnsetEnvelopeStereo>();
    if (ring.empty()) {
        return 0.0f;
    }
    const OnsetEnvelopeRecord& o = ring.back();
    float value = o.left;
    if (two_ears) {
        // `fmax` returns the other operand when one is NaN, so a NaN right ear with left 0.3 still
        // gives 0.3; only both NaN gives NaN, which falls back to the left value and then to 0 at
        // the final `fmax`.
        const float m = std::fmax(o.left, o.right);
        value = std::isnan(m) ? o.left : m;
    }
    // Negative onset values clamp to 0, e.g. -0.2 reads as 0.
    return std::fmax(value, 0.0f);
}

OnsetReading onset_reading(const Chroma2Params& params, const OnsetScanState& scan, const OnsetScanOutput& onsets,
                           const ProductHistories& store, bool two_ears) {
    // The bloom threshold uses the sigma from the params, while the current threshold uses the
    // effective sigma the scan output carries for this frame.
    return {newest_onset_value(store, two_ears), scan.onset_mean, onset_std(scan),
            onset_threshold(scan, bloom_sigma(params)), onset_threshold(scan, onsets.current_sigma)};
}

}  // namespace

PerceptDiagnostics diagnose_frame(const Chroma2Params& params, const PerceptLayerState& layers,
                                  const PerceptOutputs& outputs, const LayerValues& finals,
                                  const HelixDiagnostics& helix, const DrawnCounts& drawn,
                                  const ProductHistories& store, bool two_ears, float fps) {
    PerceptDiagnostics d;
    d.helix = helix;
    d.drawn = drawn;
    d.finals = finals;
    d.exposure = outputs.exposure;
    d.exposure_level = layers.exposure.exposure;
    d.air = outputs.air;
    d.air_state = layers.air;
    // The air row shows noisiness scaled by the air layer's final gain after the focus, so a focus
    // that mutes the air reads 0 here even while the smoothed noisiness is not 0.
    d.air_final = finals.noise_air * layers.air.air_noisiness;
    d.twinkle = outputs.twinkle;
    d.root = outputs.root;
    d.root_state = layers.root;
    d.onset = onset_reading(params, layers.onsets, outputs.onsets, store, two_ears);
    d.onsets = outputs.onsets;
    d.newest_bloom = newest_bloom_traits(layers.blooms);
    d.pulse = outputs.pulse;
    d.pulse_state = layers.pulse;
    d.tremor = outputs.tremor;
    d.roughness_level = layers.tremor.roughness_level;
    d.temperature = outputs.temperature;
    d.temperature_state = layers.temperature;
    d.dominant_brace = dominant_brace(layers.braces);
    d.vibrato = outputs.rays.vibrato;
    // The fade is computed here from the frame rate and the vibrato rate rather than taken from
    // the outputs.
    d.vibrato_fade = rate_fade(rate_limit(fps), d.vibrato.rate_hz, 0.1f);
    return d;
}

}  // namespace corvanite
