#pragma once
// `modulation` (stage 16) and `annoyance` (stage 19).
//
// `run_modulation` keeps per ear a 256-hop history of the excitation level and specific
// loudness in 24 one-Bark bands (from the loudness model's modulation and main states)
// and every fourth hop derives the modulation spectra, the fluctuation strength and
// the loudness pulse; `fluctuation_totals` keep the latest fluctuation strengths.
// `run_annoyance` combines N5, sharpness, fluctuation strength and roughness into
// Zwicker's psychoacoustic annoyance every hop. Both run after the loudness stage;
// annoyance also after modulation and roughness.

#include <optional>

#include "analysis/engine/hop_inputs.hpp"
#include "analysis/engine/stages/stage_context.hpp"
#include "analysis/engine/stages/stage_setup.hpp"
#include "analysis/engine/stages/loudness_stages.hpp"
#include "analysis/engine/stages/roughness_stages.hpp"
#include "analysis/engine/stages/modulation_block.hpp"

namespace corvanite {

struct ModulationStageState {
    // Present when stage `annoyance` is enabled or ModulationStereo is CPU-wanted.
    std::optional<ModulationBlock> block;
    float fluctuation_totals[2] = {0.0f, 0.0f};  // vacil, from the latest analysis
};

void build_modulation_stages(ModulationStageState& state, const StageSetup& setup);

void run_modulation(ModulationStageState& modulation, HopInputs& inputs, const StageContext& context,
                    const LoudnessStageState& loudness, AnalysisFrame& frame);
void run_annoyance(ModulationStageState& modulation, HopInputs& inputs, const StageContext& context,
                   const LoudnessStageState& loudness, const RoughnessStageState& roughness, AnalysisFrame& frame);

// Psychoacoustic annoyance of one ear, after Zwicker: `loudness_n5_sone` (N5),
// `sharpness_acum` (DIN 45692), `fluctuation_vacil`, `roughness_asper`. All three values
// are 0 unless N5 is finite and at least 0.1 sone.
struct AnnoyanceValues {
    float annoyance = 0.0f;
    float sharpness_weight = 0.0f;
    float fluctuation_roughness_weight = 0.0f;
};
AnnoyanceValues psychoacoustic_annoyance(float loudness_n5_sone, float sharpness_acum, float fluctuation_vacil,
                                         float roughness_asper);

}  // namespace corvanite
