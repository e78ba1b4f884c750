#pragma once
// Constant-Q stages: `cqt_views` (stage 2) and `cqt_octave_fold` (stage 3), and the
// constant-Q sliding DFT pair they read, fed one sample at a time (the pair queues the
// samples and pushes them in blocks; its readout flushes the queue first).
//
// The pair exists when either stage is enabled; `qdft_latency` (the larger N_0 of the two
// channels) is the sample count from which read-outs are valid. Both runners do nothing
// at a hop without `inputs.cqt`; `cqt_views` always computes the magnitudes (the fold
// reads them) and publishes the complex and magnitude views when they are wanted;
// `cqt_octave_fold` publishes the 144-bin fold when it is wanted.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/engine/hop_inputs.hpp"
#include "analysis/engine/stages/stage_context.hpp"
#include "analysis/engine/stages/stage_setup.hpp"
#include "qdft/qdft_pair.hpp"

namespace corvanite {

struct CqtStageState {
    std::optional<QdftPair> qdft;
    std::optional<std::uint64_t> qdft_latency;
    std::vector<float> magnitude[2];    // 1296 per ear, this hop's |bin|
    std::vector<float> octave_fold[2];  // 144 per ear
};

void build_cqt_stages(CqtStageState& s, const StageSetup& setup);

// Restarts the pair from silence (when there is one) and zeroes the magnitudes and folds.
void restart_cqt_stages(CqtStageState& state);

// One sample into both channels' sliding DFT (nothing without the pair).
inline void push_cqt_sample(CqtStageState& state, float left, float right) {
    if (state.qdft) {
        state.qdft->push(left, right);
    }
}

// The readout of both channels into the pair's outputs, returned as fresh copies; none
// without the pair.
std::optional<QdftReadout> read_cqt_views(CqtStageState& state, std::uint64_t sample_index, float sample_rate_hz,
                                          std::uint64_t hop_size);

// One ear's octave fold: the magnitudes summed by position within the octave
// (i mod 144), divided by the number of whole octaves when there are at least two;
// values at or below 1e-4 become 0.
void fold_octaves(std::span<const float> magnitudes, std::span<float> out);

void run_cqt_views(CqtStageState& cqt, HopInputs& inputs, const StageContext& context, AnalysisFrame& frame);
void run_cqt_octave_fold(CqtStageState& cqt, HopInputs& inputs, const StageContext& context, AnalysisFrame& frame);

}  // namespace corvanite
