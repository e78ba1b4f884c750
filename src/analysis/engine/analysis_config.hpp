#pragma once
// What an engine is built with besides its rate, hop, requests and counters.

#include "analysis/values/presentation.hpp"
#include "analysis/values/psychoacoustic_calibration.hpp"
#include "analysis/values/sound_field.hpp"

namespace corvanite {

struct AnalysisConfig {
    PsychoacousticCalibration calibration;
    Presentation presentation = Presentation::StereoEarSignals;
    // Read the constant-Q views at every hop, even before the slowest bin has filled its window.
    bool emit_cqt_during_warmup = false;
    SoundField sound_field = SoundField::Free;
};

}  // namespace corvanite
