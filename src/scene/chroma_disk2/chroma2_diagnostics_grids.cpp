/*
 * Turns a frame's `PerceptDiagnostics` into label and text rows for two panel grids: one for
 * hearing calibration, with the helix sums, audibility, exposure, air and drawn counts, and one
 * for the percepts, with root, braces, onsets, blooms, pulse, roughness, temperature and vibrato.
 * Each row formats its values with `FrameText`, and the grid functions build the rows and hand
 * them to `panel::grid` under fixed ids. The section entry point copies the scene's stored
 * diagnostics and draws only the percept grid.
 */
#include "scene/chroma_disk2/chroma2_diagnostics_grids.hpp"

#include "scene/chroma_disk2/chroma2_scene.hpp"

namespace corvanite {

// The array size has to match the number of rows listed, since a longer list than 14 does not
// compile.
std::array<panel::GridRow, 14> hearing_calibration_rows(const PerceptDiagnostics& d) {
    const HelixDiagnostics& h = d.helix;
    // The counts in the order braces, melodic-current events, blooms, rays (not the record's).
    return {{
        {"CQT sample", FrameText("{}", h.cqt_sample_index)},
        {"Raw magnitude sum", FrameText("{:.5f}", h.raw_sum)},
        {"Audible magnitude sum", FrameText("{:.5f}", h.audible_sum)},
        {"Retained magnitude sum", FrameText("{:.5f}", h.retained_sum)},
        {"Routed residue sum", FrameText("{:.5f} ({:.1f}%)", h.residue_sum, h.residue_share * 100.0f)},
        {"Effective audibility L / R", FrameText("{:.3f} / {:.3f}", h.audibility_left, h.audibility_right)},
        {"Effective tonal gain L / R", FrameText("{:.3f} / {:.3f}", h.tonal_gain_left, h.tonal_gain_right)},
        {"Warmup aud / tonal", FrameText("{:.2f} / {:.2f}", h.audibility_warmup, h.tonality_warmup)},
        {"N5 / exposure", FrameText("{:.2f} sone / {:.3f} → {:.3f}", d.exposure.folded_n5, d.exposure.target, d.exposure_level)},
        {"Effective gain", FrameText("{:.2f}", d.exposure.effective_gain)},
        {"Noise target / smooth / final",
         FrameText("{:.3f} / {:.3f} / {:.3f}", d.air.target, d.air_state.air_noisiness, d.air_final)},
        {"Air register / tilt", FrameText("{:.2f} {:.2f} {:.2f} / {:+.2f}", d.air_state.air_register_low,
                                            d.air_state.air_register_mid, d.air_state.air_register_high,
                                            d.air_state.air_register_tilt)},
        {"Air twinkle rate / depth", FrameText("{:.2f} Hz / {:.2f}", d.twinkle.rate_hz, d.twinkle.depth)},
        {"Braces / current / blooms / rays",
         FrameText("{} / {} / {} / {}", d.drawn.braces, d.drawn.traces, d.drawn.blooms, d.drawn.rays)},
    }};
}

// The 26 rows follow the layers roughly in panel order; each layer's final strength comes from
// `finals`, i.e. after the focus.
std::array<panel::GridRow, 26> percept_diagnostics_rows(const PerceptDiagnostics& d) {
    const RootCandidateReading& root = d.root.candidate;
    const BloomTraits& bloom = d.newest_bloom;
    // The marks are appended to the threshold rows only on frames where the scan fired, so they
    // show for exactly those frames.
    const char* bloom_mark = d.onsets.bloom_triggered ? "  TRIGGER" : "";
    const char* current_mark = d.onsets.current_triggered ? "  CURRENT" : "";
    return {{
        {"Root Hz / salience", FrameText("{:.1f} / {:.3f}", root.frequency_hz, root.salience)},
        {"Root harmonicity / confidence", FrameText("{:.3f} / {:.3f}", root.harmonicity, root.confidence)},
        {"Root fusion target / smooth", FrameText("{:.3f} / {:.3f}", d.root.fusion_target, d.root_state.root_fusion)},
        {"Root presence target / smooth", FrameText("{:.3f} / {:.3f}", d.root.presence_target, d.root_state.root_presence)},
        {"Root final strength", FrameText("{:.3f}", d.finals.root_core)},
        {"Dominant brace brightness / tension",
         FrameText("{:.3f} / {:.3f}", d.dominant_brace.brightness, d.dominant_brace.tension)},
        {"Dominant brace beat", FrameText("{:.2f} Hz", d.dominant_brace.beat_hz)},
        {"Brace final strength", FrameText("{:.3f}", d.finals.interval_arcs)},
        {"Onset value / bloom threshold", FrameText("{:.4f} / {:.4f}{}", d.onset.value, d.onset.bloom_threshold, bloom_mark)},
        {"Onset mean / std", FrameText("{:.4f} / {:.4f}", d.onset.mean, d.onset.std)},
        // Pulse clarity first, although the record holds the effective sigma before it.
        {"Current recurrence / effective σ", FrameText("{:.3f} / {:.3f}", d.onsets.current_pulse_clarity, d.onsets.current_sigma)},
        {"Current threshold / concentration",
         FrameText("{:.4f} / {:.3f}{}", d.onset.current_threshold, d.onsets.last_concentration, current_mark)},
        {"Melodic current final strength", FrameText("{:.3f}", d.finals.attack_trace)},
        {"Active bloom bright / density / L↔R",
         FrameText("{:.3f} / {:.3f} / {:+.3f}", bloom.flux_brightness, bloom.participation_density, bloom.lr_bias)},
        {"Onset bloom final strength", FrameText("{:.3f}", d.finals.onset_blooms)},
        {"Pulse clarity raw / smooth", FrameText("{:.3f} / {:.3f}", d.pulse.clarity_raw, d.pulse_state.pulse_clarity_level)},
        {"Pulse rate / display fade", FrameText("{:.2f} Hz / {:.3f}", d.pulse.rate_hz, d.pulse.fade)},
        {"Pulse final signed level", FrameText("{:.3f}", d.finals.pulse_breathing)},
        {"Roughness asper", FrameText("{:.3f}", d.tremor.total)},
        {"Roughness target / smooth / final",
         FrameText("{:.3f} / {:.3f} / {:.3f}", d.tremor.level_target, d.roughness_level, d.finals.roughness_tremor)},
        {"Sharpness acum / presence", FrameText("{:.3f} / {:.3f} sone", d.temperature.displayed_sharpness, d.temperature.displayed_loudness)},
        {"Temperature target / smooth / final",
         FrameText("{:.3f} / {:.3f} / {:.3f}", d.temperature.target, d.temperature_state.temperature_shift,
                     d.finals.sharpness_temperature)},
        {"Vibrato rate / depth",
         FrameText("{:.2f} Hz / {:.2f} cents", d.vibrato.rate_hz, d.vibrato.depth_cents)},
        {"Vibrato confidence / display fade", FrameText("{:.3f} / {:.3f}", d.vibrato.confidence, d.vibrato_fade)},
        {"Ray final strength", FrameText("{:.3f}", d.finals.pitch_rays)},
        {"Drawn braces / current events / blooms / rays",
         FrameText("{} / {} / {} / {}", d.drawn.braces, d.drawn.traces, d.drawn.blooms, d.drawn.rays)},
    }};
}

// The rows are a temporary array built fresh for each call.
void hearing_calibration_grid(const PerceptDiagnostics& diagnostics) {
    const auto rows = hearing_calibration_rows(diagnostics);
    panel::grid(kHearingCalibrationGridId, rows);
}

void percept_diagnostics_grid(const PerceptDiagnostics& diagnostics) {
    const auto rows = percept_diagnostics_rows(diagnostics);
    panel::grid(kPerceptDiagnosticsGridId, rows);
}

// Only the percept grid is drawn here; the hearing calibration grid has its own entry point.
void percept_diagnostics_section(const Chroma2Scene& scene) {
    const PerceptDiagnostics diagnostics = scene.percept_diagnostics;
    percept_diagnostics_grid(diagnostics);
}

}  // namespace corvanite
