#pragma once
// The `broadcast_loudness` stage (stage 10): momentary and short-term loudness after
// K-weighting, from the raw post-gain samples.
//
// The state exists when the stage is enabled; then the sample loop appends every
// post-gain sample pair to the engine's `broadcast_loudness_input` (capacity one hop), and the
// runner consumes and empties it at every hop, even at hops without any spectrum.
// The record is written only while `BroadcastLoudness` is CPU-wanted; hops at which it is
// not still advance the measurement.

#include <optional>

#include "analysis/engine/hop_inputs.hpp"
#include "analysis/engine/stages/stage_context.hpp"
#include "analysis/engine/stages/stage_setup.hpp"
#include "analysis/engine/sample_buffer.hpp"
#include "analysis/engine/stages/broadcast_loudness_state.hpp"

namespace corvanite {

struct BroadcastLoudnessStageState {
    std::optional<BroadcastLoudnessState> state;
};

void build_broadcast_loudness_stages(BroadcastLoudnessStageState& state, const StageSetup& setup,
                                     StereoSampleBuffer& input);

void run_broadcast_loudness(BroadcastLoudnessStageState& broadcast_loudness, HopInputs& inputs,
                            const StageContext& context, StereoSampleBuffer& broadcast_loudness_input,
                            AnalysisFrame& frame);

}  // namespace corvanite
