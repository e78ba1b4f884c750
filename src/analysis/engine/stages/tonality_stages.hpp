#pragma once
// The `tonality_hms` stage (stage 15): the two ears' tonality analysers, the left on the
// engine's thread and the right on the ear-split worker.
//
// STUB, to be filled by its owner:
// - Replace `TonalityBlockSlot` by the tonality block (two `TonalityAnalyzer`s and two
//   pending queues of `TonalityFrame`), built when `engine.stage_flags.tonality_enabled`
//   and `tonality::supports_input_rate(engine.sample_rate)` (analysis/tonality/resample); then set
//   `engine.tonality_input.active = true` so the sample loop fills
//   `engine.tonality_input.left/right` (right = 0 with `Presentation::MonoSource`).
// - `run_tonality` consumes and empties `engine.tonality_input` every hop (also without
//   the block), places frames with `engine.tonality_sample_offset`, writes
//   `engine.frame.tonality_hms` when `engine.wants.tonality_wanted`, sets `inputs.updated`.
// - `band_centres` is built here (53 values).

#include <optional>

#include "analysis/engine/hop_inputs.hpp"
#include "analysis/engine/shared_arrays.hpp"

namespace corvanite {

class AnalysisEngine;

// Placeholder for the tonality block until it lands.
struct TonalityBlockSlot {};

struct TonalityStageState {
    std::optional<TonalityBlockSlot> block;
    SharedF32 band_centres;  // 53 centre frequencies of the bands at 0.5 ... 26.5 Bark
};

void build_tonality_stages(AnalysisEngine& engine);

void run_tonality(AnalysisEngine& engine, HopInputs& inputs);

}  // namespace corvanite
