#pragma once
// What the stage groups are built from: the run's rate, hop, configuration and what the
// requests decided. Derived once per run from the requests; only read afterwards.

#include <cstdint>
#include <span>

#include "analysis/engine/analysis_config.hpp"
#include "analysis/engine/analysis_request.hpp"
#include "analysis/engine/analysis_stage.hpp"
#include "analysis/values/psychoacoustic_calibration.hpp"
#include "analysis/engine/stage_activation.hpp"

namespace corvanite {

struct StageSetup {
    float sample_rate = 0.0f;
    std::uint64_t hop_size = 0;
    Presentation presentation = Presentation::StereoEarSignals;
    SoundField sound_field = SoundField::Free;
    PsychoacousticCalibration calibration;
    bool emit_cqt_during_warmup = false;
    bool roughness_gate_passed = false;
    StageFlagTable enabled{};
    WantFlags wants;
    StageFlags stage_flags;

    // The setup of a run at `sample_rate` with `hop_size` samples per hop; the rate is not
    // checked here (the engine does that before).
    static StageSetup derive(float sample_rate, std::uint64_t hop_size, std::span<const AnalysisRequest> requests,
                             const AnalysisConfig& config);

    bool on(AnalysisStage stage) const { return enabled[stage_index(stage)]; }
};

}  // namespace corvanite
