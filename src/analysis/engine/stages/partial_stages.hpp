#pragma once
// `partial_tracks` (stage 18) and `vibrato` (stage 20): a partial tracker and a vibrato
// analyser per ear, fed from the peaks that `spectral_peaks` keeps for the hop.
//
// The trackers exist when `PartialTracksStereo` is CPU-wanted or the vibrato stage is
// enabled; the analysers when the vibrato stage is enabled. Both advance at every hop with
// an 8192-point spectrum, whether or not their product is wanted; records are written only
// when it is. Per hop the only allocations are the published arrays.

#include <array>
#include <optional>
#include <vector>

#include "analysis/engine/hop_inputs.hpp"
#include "analysis/engine/stages/stage_context.hpp"
#include "analysis/engine/stages/stage_setup.hpp"
#include "analysis/engine/stages/stft_stages.hpp"
#include "analysis/partials/partial_track.hpp"
#include "analysis/partials/partial_tracker.hpp"
#include "analysis/vibrato/vibrato_analyzer.hpp"

namespace corvanite {

struct PartialStageState {
    std::optional<std::array<PartialTracker, 2>> partial_trackers;  // left, right
    std::optional<std::array<VibratoAnalyzer, 2>> vibrato;          // left, right
    std::vector<PartialTrackItem> track_items;                      // reused, capacity 64
};

void build_partial_stages(PartialStageState& state, const StageSetup& setup);

void run_partial_tracks(PartialStageState& partials, HopInputs& inputs, const StageContext& context,
                        const StftStageState& stft, AnalysisFrame& frame);
void run_vibrato(PartialStageState& partials, HopInputs& inputs, const StageContext& context, AnalysisFrame& frame);

}  // namespace corvanite
