#include "scene/chroma_disk2/chroma2_diagnostics_grids.hpp"

#include "scene/chroma_disk2/chroma2_scene.hpp"

namespace corvanite {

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
        {"N5 / exposure", FrameText("{:.2f} sone / {:.3f} → {:.3f}", d.folded_n5, d.exposure_target, d.exposure)},
        {"Effective gain", FrameText("{:.2f}", d.effective_gain)},
        {"Noise target / smooth / final",
         FrameText("{:.3f} / {:.3f} / {:.3f}", d.noisiness_target, d.air_noisiness, d.air_final)},
        {"Air register / tilt", FrameText("{:.2f} {:.2f} {:.2f} / {:+.2f}", d.air_register_low, d.air_register_mid,
                                            d.air_register_high, d.air_register_tilt)},
        {"Air twinkle rate / depth", FrameText("{:.2f} Hz / {:.2f}", d.twinkle_rate_hz, d.twinkle_depth)},
        {"Braces / current / blooms / rays",
         FrameText("{} / {} / {} / {}", d.brace_count, d.trace_count, d.bloom_count, d.ray_count)},
    }};
}

std::array<panel::GridRow, 26> percept_diagnostics_rows(const PerceptDiagnostics& d) {
    const RootCandidateReading& root = d.root_candidate;
    const BloomTraits& bloom = d.newest_bloom_traits;
    const char* bloom_mark = d.bloom_triggered ? "  TRIGGER" : "";
    const char* current_mark = d.current_triggered ? "  CURRENT" : "";
    return {{
        {"Root Hz / salience", FrameText("{:.1f} / {:.3f}", root.frequency_hz, root.salience)},
        {"Root harmonicity / confidence", FrameText("{:.3f} / {:.3f}", root.harmonicity, root.confidence)},
        {"Root fusion target / smooth", FrameText("{:.3f} / {:.3f}", d.fusion_target, d.root_fusion)},
        {"Root presence target / smooth", FrameText("{:.3f} / {:.3f}", d.presence_target, d.root_presence)},
        {"Root final strength", FrameText("{:.3f}", d.root_final)},
        {"Dominant brace brightness / tension",
         FrameText("{:.3f} / {:.3f}", d.dominant_brace.brightness, d.dominant_brace.tension)},
        {"Dominant brace beat", FrameText("{:.2f} Hz", d.dominant_brace.beat_hz)},
        {"Brace final strength", FrameText("{:.3f}", d.brace_final)},
        {"Onset value / bloom threshold", FrameText("{:.4f} / {:.4f}{}", d.onset_value, d.bloom_threshold, bloom_mark)},
        {"Onset mean / std", FrameText("{:.4f} / {:.4f}", d.onset_mean, d.onset_std)},
        // Pulse clarity first, although the record holds the effective sigma before it.
        {"Current recurrence / effective σ", FrameText("{:.3f} / {:.3f}", d.current_pulse_clarity, d.current_sigma)},
        {"Current threshold / concentration",
         FrameText("{:.4f} / {:.3f}{}", d.current_threshold, d.last_concentration, current_mark)},
        {"Melodic current final strength", FrameText("{:.3f}", d.current_final)},
        {"Active bloom bright / density / L↔R",
         FrameText("{:.3f} / {:.3f} / {:+.3f}", bloom.flux_brightness, bloom.participation_density, bloom.lr_bias)},
        {"Onset bloom final strength", FrameText("{:.3f}", d.bloom_final)},
        {"Pulse clarity raw / smooth", FrameText("{:.3f} / {:.3f}", d.pulse_clarity_raw, d.pulse_clarity_level)},
        {"Pulse rate / display fade", FrameText("{:.2f} Hz / {:.3f}", d.pulse_rate_hz, d.pulse_fade)},
        {"Pulse final signed level", FrameText("{:.3f}", d.pulse_final)},
        {"Roughness asper", FrameText("{:.3f}", d.roughness_total)},
        {"Roughness target / smooth / final",
         FrameText("{:.3f} / {:.3f} / {:.3f}", d.roughness_level_target, d.roughness_level, d.tremor_final)},
        {"Sharpness acum / presence", FrameText("{:.3f} / {:.3f} sone", d.displayed_sharpness, d.displayed_loudness)},
        {"Temperature target / smooth / final",
         FrameText("{:.3f} / {:.3f} / {:.3f}", d.temperature_target, d.temperature_shift, d.temperature_final)},
        {"Vibrato rate / depth",
         FrameText("{:.2f} Hz / {:.2f} cents", d.vibrato_reading.rate_hz, d.vibrato_reading.depth_cents)},
        {"Vibrato confidence / display fade", FrameText("{:.3f} / {:.3f}", d.vibrato_reading.confidence, d.vibrato_fade)},
        {"Ray final strength", FrameText("{:.3f}", d.ray_final)},
        {"Drawn braces / current events / blooms / rays",
         FrameText("{} / {} / {} / {}", d.brace_count, d.trace_count, d.bloom_count, d.ray_count)},
    }};
}

void hearing_calibration_grid(const PerceptDiagnostics& diagnostics) {
    const auto rows = hearing_calibration_rows(diagnostics);
    panel::grid(kHearingCalibrationGridId, rows);
}

void percept_diagnostics_grid(const PerceptDiagnostics& diagnostics) {
    const auto rows = percept_diagnostics_rows(diagnostics);
    panel::grid(kPerceptDiagnosticsGridId, rows);
}

void percept_diagnostics_section(const Chroma2Scene& scene) {
    const PerceptDiagnostics diagnostics = scene.percept_diagnostics;
    percept_diagnostics_grid(diagnostics);
}

}  // namespace corvanite
