#pragma once
// What an engine is built with besides its rate, hop, requests and counters.

#include <cstdint>
#include <string_view>

#include "analysis/engine/psychoacoustic_calibration.hpp"

namespace corvanite {

// How the two channels relate to the listener's ears.
enum class Presentation : std::uint8_t {
    MonoSource = 0,             // right channel silent for roughness and tonality
    StereoEarSignals = 1,
    HeadAndTorsoSimulator = 2,  // treated like StereoEarSignals
    Count,
};
static_assert(static_cast<std::size_t>(Presentation::Count) == 3);

// The description written into the analyze command's CSV comment line.
std::string_view presentation_description(Presentation presentation);

// The outer-ear sound field of the loudness and tonality models.
enum class SoundField : std::uint8_t {
    Free = 0,
    Diffuse = 1,
    Count,
};
static_assert(static_cast<std::size_t>(SoundField::Count) == 2);

// "free" or "diffuse".
std::string_view sound_field_text(SoundField field);

struct AnalysisConfig {
    PsychoacousticCalibration calibration;
    Presentation presentation = Presentation::StereoEarSignals;
    // Read the constant-Q views at every hop, even before the slowest bin has filled its window.
    bool emit_cqt_during_warmup = false;
    SoundField sound_field = SoundField::Free;
};

}  // namespace corvanite
