#pragma once
// `modulation` (stage 16) and `annoyance` (stage 19).
//
// STUB, to be filled by its owner:
// - Replace `ModulationBlockSlot` by `ModulationBlock`, built when
//   `engine.stage_flags.annoyance_enabled` or `engine.wants.modulation_wanted`.
// - `run_modulation` reads the loudness model's main and modulation states
//   (`engine.loudness`), keeps `fluctuation_totals`, writes `engine.frame.modulation`
//   (`engine.wants.modulation_wanted`).
// - `run_annoyance` reads `engine.loudness.n5`, sharpness, `fluctuation_totals` and
//   `engine.roughness.roughness_totals`; writes `engine.frame.annoyance`
//   (`engine.wants.annoyance_wanted`). Set `inputs.updated` when publishing.

#include <optional>

#include "analysis/engine/hop_inputs.hpp"

namespace corvanite {

class AnalysisEngine;

// Placeholder for the modulation block until it lands.
struct ModulationBlockSlot {};

struct ModulationStageState {
    std::optional<ModulationBlockSlot> block;
    float fluctuation_totals[2] = {0.0f, 0.0f};
};

void build_modulation_stages(AnalysisEngine& engine);

void run_modulation(AnalysisEngine& engine, HopInputs& inputs);
void run_annoyance(AnalysisEngine& engine, HopInputs& inputs);

}  // namespace corvanite
