#pragma once
// The `broadcast_loudness` stage (stage 10): momentary and short-term loudness after
// K-weighting, from the raw post-gain samples.
//
// STUB, to be filled by its owner:
// - Replace `BroadcastLoudnessSlot` by `BroadcastLoudnessState`; `build_broadcast_loudness_stages`
//   builds it when `engine.stage_flags.broadcast_loudness_enabled` and then sets
//   `engine.broadcast_loudness_input.active = true`, so the sample loop appends every
//   post-gain sample pair to `engine.broadcast_loudness_input.left/right` (capacity one
//   hop; the engine's stop path empties them).
// - `run_broadcast_loudness` consumes and empties those buffers at every hop (it runs
//   even at hops without any spectrum) and, when `engine.wants.broadcast_loudness_wanted`,
//   writes `engine.frame.broadcast_loudness` and sets `inputs.updated`.

#include <optional>

#include "analysis/engine/hop_inputs.hpp"

namespace corvanite {

class AnalysisEngine;

// Placeholder for the K-weighting state until it lands.
struct BroadcastLoudnessSlot {};

struct BroadcastLoudnessStageState {
    std::optional<BroadcastLoudnessSlot> state;
};

void build_broadcast_loudness_stages(AnalysisEngine& engine);

void run_broadcast_loudness(AnalysisEngine& engine, HopInputs& inputs);

}  // namespace corvanite
