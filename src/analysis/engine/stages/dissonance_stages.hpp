#pragma once
// The `dissonance` stage (stage 14): sensory dissonance of each ear from its peaks.
//
// STUB, to be filled by its owner:
// - `run_dissonance` reads `engine.stft.peaks[ear]` (all peaks of the hop, ascending bin)
//   and the per-bin audibility of the loudness model's main states (`engine.loudness`),
//   and writes `engine.frame.dissonance` when `engine.wants.dissonance_wanted`, setting
//   `inputs.updated`. Scratch lists live here, sized in `build_dissonance_stages`.

#include "analysis/engine/hop_inputs.hpp"

namespace corvanite {

class AnalysisEngine;

struct DissonanceStageState {};

void build_dissonance_stages(AnalysisEngine& engine);

void run_dissonance(AnalysisEngine& engine, HopInputs& inputs);

}  // namespace corvanite
