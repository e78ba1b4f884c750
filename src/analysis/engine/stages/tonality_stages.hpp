#pragma once
// The `tonality_hms` stage (stage 15): the two ears' tonality analysers, the left on the
// engine's thread and the right on the ear-split worker. The analysers make 187.5 frames per
// second whatever the engine's rate; the stage pairs the ears' frames by index and publishes
// the newest pair.

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/engine/hop_inputs.hpp"
#include "analysis/engine/shared_arrays.hpp"
#include "analysis/engine/window_stamp.hpp"
#include "analysis/tonality/tonality_analyzer.hpp"

namespace corvanite {

class AnalysisEngine;

// Built only when the stage is enabled and the tonality rate gate passes.
struct TonalityBlock {
    tonality::TonalityAnalyzer left;
    tonality::TonalityAnalyzer right;
    std::vector<tonality::TonalityFrame> left_pending;   // oldest first
    std::vector<tonality::TonalityFrame> right_pending;  // oldest first
};

struct TonalityStageState {
    std::optional<TonalityBlock> block;
    SharedF32 band_centres;  // 53 centre frequencies of the bands at 0.5 ... 26.5 Bark
};

// 10^(full_scale_sine_spl / 20) * 2 sqrt(2) * 1e-5: pascal per unit of a post-gain sample.
double tonality_pascal_scale(float full_scale_sine_spl);

// Where the tonality frame `frame_index` sits on the engine's sample axis at the hop that ends
// at `sample_index`, `sample_offset` engine samples never having reached the analysers.
WindowStamp tonality_stamp(std::uint64_t frame_index, std::uint64_t sample_index, std::uint64_t sample_offset,
                           std::uint64_t hop_size, float sample_rate_hz);

void build_tonality_stages(AnalysisEngine& engine);

void run_tonality(AnalysisEngine& engine, HopInputs& inputs);

}  // namespace corvanite
