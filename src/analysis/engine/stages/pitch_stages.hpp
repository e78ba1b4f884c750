#pragma once
// Pitch stages on the per-ear spectral peaks: `hpcp` (stage 5), `tuning` (stage 6) and
// `pitch_salience` (stage 7).
//
// STUB, to be filled by their owner:
// - Each reads `engine.stft.peaks[ear]` (all peaks of this hop in ascending bin order,
//   made by `spectral_peaks` earlier in the hop) and does nothing without
//   `inputs.stft_8192`.
// - `run_hpcp` publishes `engine.frame.hpcp` when `engine.wants.hpcp_wanted` (with the
//   frame's rate, hop and `stft_epoch`); `run_tuning` runs only when
//   `engine.wants.tuning_wanted` and writes `engine.frame.tuning`; `run_pitch_salience`
//   publishes `engine.frame.pitch_salience` when `engine.wants.pitch_salience_wanted`,
//   with the shared `pitch_axis`.
// - `WindowStamp::ending_at(frame.sample_index, frame.size, frame.hop_size, rate)` is the
//   8192-point frame's stamp. Set `inputs.updated` when publishing.

#include <vector>

#include "analysis/engine/hop_inputs.hpp"
#include "analysis/engine/shared_arrays.hpp"

namespace corvanite {

class AnalysisEngine;

struct PitchStageState {
    std::vector<float> hpcp[2];  // 36 per ear
    SharedF32 pitch_axis;        // 1296 values 27.5 * 2^(k/144), shared with every record
    std::vector<float> salience_scratch;
};

void build_pitch_stages(AnalysisEngine& engine);

void run_hpcp(AnalysisEngine& engine, HopInputs& inputs);
void run_tuning(AnalysisEngine& engine, HopInputs& inputs);
void run_pitch_salience(AnalysisEngine& engine, HopInputs& inputs);

}  // namespace corvanite
