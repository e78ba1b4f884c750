#pragma once
// The `dissonance` stage (stage 14): sensory dissonance of each ear from the hop's spectral
// peaks, each weighted by the loudness model's per-bin audibility of the same hop.
//
// Runs only at hops with an 8192-point spectrum, with the loudness model present and
// `DissonanceStereo` CPU-wanted; the scratch lists are sized at construction, so a hop only
// allocates the published pair arrays.

#include "analysis/engine/hop_inputs.hpp"
#include "analysis/engine/stages/stage_context.hpp"
#include "analysis/engine/stages/loudness_stages.hpp"
#include "analysis/engine/stages/stft_stages.hpp"
#include "analysis/engine/sensory_dissonance.hpp"

namespace corvanite {

struct DissonanceStageState {
    DissonanceScratch scratch;
};

void build_dissonance_stages(DissonanceStageState& state);

void run_dissonance(DissonanceStageState& dissonance, HopInputs& inputs, const StageContext& context,
                    const StftStageState& stft, LoudnessStageState& loudness, AnalysisFrame& frame);

}  // namespace corvanite
