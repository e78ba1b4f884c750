#pragma once
// `partial_tracks` (stage 18) and `vibrato` (stage 20).
//
// STUB, to be filled by its owner:
// - Replace `PartialTrackersSlot` by the pair of `PartialTracker`s (built when
//   `engine.wants.partial_tracks_wanted` or `engine.stage_flags.vibrato_enabled`) and
//   `VibratoAnalyzersSlot` by the pair of `VibratoAnalyzer`s (built when
//   `engine.stage_flags.vibrato_enabled`), both with `engine.sample_rate` (and hop).
// - `run_partial_tracks` feeds `engine.stft.peaks[ear]`; writes `engine.frame.partial_tracks`
//   when `engine.wants.partial_tracks_wanted`; `run_vibrato` uses `track_items` and writes
//   `engine.frame.vibrato` when `engine.wants.vibrato_wanted`. Set `inputs.updated` when
//   publishing.

#include <optional>

#include "analysis/engine/hop_inputs.hpp"

namespace corvanite {

class AnalysisEngine;

// Placeholders for the models until they land.
struct PartialTrackersSlot {};
struct VibratoAnalyzersSlot {};

struct PartialStageState {
    std::optional<PartialTrackersSlot> partial_trackers;
    std::optional<VibratoAnalyzersSlot> vibrato;
};

void build_partial_stages(AnalysisEngine& engine);

void run_partial_tracks(AnalysisEngine& engine, HopInputs& inputs);
void run_vibrato(AnalysisEngine& engine, HopInputs& inputs);

}  // namespace corvanite
