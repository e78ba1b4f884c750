#pragma once
// The `roughness` stage (stage 17): the two ears' roughness analysers, the left on the
// engine's thread and the right on the ear-split worker.
//
// STUB, to be filled by its owner:
// - Replace `RoughnessPairSlot` by the pair of `RoughnessAnalyzer`s, built when
//   `engine.stage_flags.roughness_enabled && engine.roughness_gate_passed` with
//   (engine.sample_rate, engine.calibration.full_scale_sine_spl); then set
//   `engine.roughness_input.active = true`: the sample loop then appends the left sample
//   and the right sample (0 with `Presentation::MonoSource`) to
//   `engine.roughness_input.left/right` every sample. The engine builds `engine.ear_split`
//   afterwards when roughness or tonality inputs are active.
// - `run_roughness` consumes and empties `engine.roughness_input` every hop (also without
//   analysers), keeps `roughness_hops` and `roughness_totals`, writes
//   `engine.frame.roughness` when `engine.wants.roughness_wanted`, sets `inputs.updated`.

#include <cstdint>
#include <optional>

#include "analysis/engine/hop_inputs.hpp"

namespace corvanite {

class AnalysisEngine;

// Placeholder for the analyser pair until it lands.
struct RoughnessPairSlot {};

struct RoughnessStageState {
    std::optional<RoughnessPairSlot> analysers;
    std::uint64_t roughness_hops = 4;  // the first evaluation comes once the envelope ring is full
    float roughness_totals[2] = {0.0f, 0.0f};
};

void build_roughness_stages(AnalysisEngine& engine);

void run_roughness(AnalysisEngine& engine, HopInputs& inputs);

}  // namespace corvanite
