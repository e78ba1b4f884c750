#pragma once
// The `roughness` stage (stage 17): the two ears' roughness analysers, the left on the
// engine's thread and the right on the ear-split worker.
//
// Both analysers take the hop's samples every hop; they are evaluated every fourth hop
// once the left envelope ring is full, and only while someone consumes the result (the
// roughness product or the annoyance stage). `roughness_totals` keep the latest totals
// for the annoyance stage.

#include <cstdint>
#include <optional>

#include "analysis/engine/hop_inputs.hpp"
#include "analysis/engine/stages/stage_context.hpp"
#include "analysis/engine/stages/stage_setup.hpp"
#include "analysis/engine/sample_buffer.hpp"
#include "analysis/roughness/roughness_analyzer.hpp"

namespace corvanite {

struct RoughnessPair {
    RoughnessAnalyzer left;
    RoughnessAnalyzer right;
};

struct RoughnessStageState {
    // Present when the stage is enabled and the rate passes the roughness gate.
    std::optional<RoughnessPair> analysers;
    std::uint64_t roughness_hops = 4;  // the first evaluation comes once the envelope ring is full
    float roughness_totals[2] = {0.0f, 0.0f};
};

// The window that a roughness record describes: the model's 200 ms, floor(0.2 x rate) samples
// (the product in f32, saturating).
std::uint64_t roughness_window_length(float sample_rate_hz);

void build_roughness_stages(RoughnessStageState& state, const StageSetup& setup, StereoSampleBuffer& input);

void run_roughness(RoughnessStageState& roughness, HopInputs& inputs, const StageContext& context,
                   StereoSampleBuffer& roughness_input, AnalysisFrame& frame);

}  // namespace corvanite
