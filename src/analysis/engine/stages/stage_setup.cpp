/*
 * Fills a StageSetup from the run's rate, hop and configuration, then derives the request-driven
 * flags in dependency order.
 */
#include "analysis/engine/stages/stage_setup.hpp"

#include "analysis/roughness/rate_gate.hpp"

namespace corvanite {

StageSetup StageSetup::derive(float sample_rate, std::uint64_t hop_size, std::span<const AnalysisRequest> requests,
                              const AnalysisConfig& config) {
    StageSetup setup;
    setup.sample_rate = sample_rate;
    setup.hop_size = hop_size;
    setup.presentation = config.presentation;
    setup.sound_field = config.sound_field;
    setup.calibration = config.calibration;
    setup.emit_cqt_during_warmup = config.emit_cqt_during_warmup;
    // The gate result is computed first because both the wants and the stage activation below take
    // it as input.
    setup.roughness_gate_passed = passes_roughness_rate_gate(sample_rate);
    setup.wants = WantFlags::from_requests(requests, setup.roughness_gate_passed);
    setup.enabled = activate_stages(requests, setup.roughness_gate_passed);
    // Built last, from the enabled table and the wants it depends on.
    setup.stage_flags = StageFlags::derive(setup.enabled, setup.wants);
    return setup;
}

}  // namespace corvanite
