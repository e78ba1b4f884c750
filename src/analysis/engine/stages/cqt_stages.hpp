#pragma once
// Constant-Q stages: `cqt_views` (stage 2) and `cqt_octave_fold` (stage 3), and the
// constant-Q sliding DFT pair they read, fed one sample at a time.
//
// STUB, to be filled by the owner of the constant-Q model:
// - Replace `QdftPairSlot` by the real `QdftPair` (left and right `Qdft` with their output
//   lists); `build_cqt_stages` builds it with `build_qdft_pair(engine.sample_rate)` when
//   `engine.enabled` has `cqt_views` or `cqt_octave_fold`, and sets `qdft_latency` (the
//   larger of the two channels' period of bin 0).
// - `push_cqt_sample` feeds `Qdft::push` left then right; `read_cqt_views` is
//   `AnalysisEngine::read_qdft_views` (absent without the pair).
// - The runners read `inputs.cqt`, `engine.wants.cqt_views_wanted` /
//   `engine.wants.octave_fold_wanted`, write `engine.frame.cqt_complex`, `cqt_magnitude`,
//   `octave_fold`, `cqt_epoch`, `hop_size`, `sample_rate_hz`, and set `inputs.updated`.
// The engine already decides when `inputs.cqt` is present (warm-up flag, latency).

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/engine/hop_inputs.hpp"

namespace corvanite {

class AnalysisEngine;

// Placeholder for the constant-Q pair until the model lands.
struct QdftPairSlot {};

struct CqtStageState {
    std::optional<QdftPairSlot> qdft;
    std::optional<std::uint64_t> qdft_latency;
    std::vector<float> magnitude[2];    // 1296 per ear, this hop's |bin|
    std::vector<float> octave_fold[2];  // 144 per ear
};

void build_cqt_stages(AnalysisEngine& engine);

// One sample into both channels' sliding DFT (nothing without the pair).
void push_cqt_sample(CqtStageState& state, float left, float right);

// The readout of both channels, or none without the pair.
std::optional<QdftReadout> read_cqt_views(CqtStageState& state, std::uint64_t sample_index, float sample_rate_hz,
                                          std::uint64_t hop_size);

void run_cqt_views(AnalysisEngine& engine, HopInputs& inputs);
void run_cqt_octave_fold(AnalysisEngine& engine, HopInputs& inputs);

}  // namespace corvanite
