#pragma once
// The `tonality_hms` stage (stage 15): the two ears' tonality analysers, the left on the
// engine's thread and the right on the ear-split worker, or, in the engine's overlapped
// offline form, both on tonality lanes beside the engine (tonality_lanes.hpp). The analysers
// make 187.5 frames per second whatever the engine's rate; the stage pairs the ears' frames by
// index and publishes the newest pair.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/engine/hop_inputs.hpp"
#include "analysis/engine/stages/stage_context.hpp"
#include "analysis/engine/stages/stage_setup.hpp"
#include "analysis/engine/sample_buffer.hpp"
#include "analysis/values/shared_arrays.hpp"
#include "analysis/engine/stages/tonality_lanes.hpp"
#include "analysis/values/window_stamp.hpp"
#include "analysis/tonality/tonality_analyzer.hpp"

namespace corvanite {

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
    // Both ears on lanes of their own (the overlapped offline form); declared after the block
    // so the lanes stop before the analysers they run are dropped.
    std::unique_ptr<TonalityLanes> lanes;
};

// 10^(full_scale_sine_spl / 20) * 2 sqrt(2) * 1e-5: pascal per unit of a post-gain sample.
double tonality_pascal_scale(float full_scale_sine_spl);

// The 53 band centre frequencies of the tonality model (0.5 ... 26.5 Bark), in f32.
std::vector<float> tonality_band_centres_hz();

// The analysis window of a tonality frame on the engine's sample axis: the model's 8192
// samples at 48 kHz at the engine's rate, round(rate x 8192 / 48000).
std::uint64_t tonality_window_length(float sample_rate_hz);

// Where the tonality frame `frame_index` sits on the engine's sample axis at the hop that ends
// at `sample_index`, `sample_offset` engine samples never having reached the analysers.
WindowStamp tonality_stamp(std::uint64_t frame_index, std::uint64_t sample_index, std::uint64_t sample_offset,
                           std::uint64_t hop_size, float sample_rate_hz);

void build_tonality_stages(TonalityStageState& state, const StageSetup& setup, StereoSampleBuffer& input);

// The stage. With lanes it does nothing: the hop's samples went to the lanes before the
// stages ran (`post_tonality_hop`), and the frames are paired when the slot is taken.
void run_tonality(TonalityStageState& tonality, HopInputs& inputs, const StageContext& context,
                  StereoSampleBuffer& tonality_input, AnalysisFrame& frame);

// Moves the ears' new frames to the pending queues, pairs them by frame index and, when a
// pair was found and the product is wanted, writes the newest pair into the engine's current
// frame with its stamp for the hop at `sample_count`. Returns whether it wrote.
bool publish_tonality_pair(TonalityStageState& tonality, const StageContext& context, AnalysisFrame& frame,
                           std::vector<tonality::TonalityFrame>& left_made,
                           std::vector<tonality::TonalityFrame>& right_made, std::uint64_t sample_count,
                           std::uint64_t sample_offset);

// The overlapped form: hands the hop's samples of both ears to the lanes (in place of the
// engine's tonality buffers, which take the slot's emptied storage).
void post_tonality_hop(TonalityStageState& tonality, StereoSampleBuffer& tonality_input, const StageContext& context);

}  // namespace corvanite
