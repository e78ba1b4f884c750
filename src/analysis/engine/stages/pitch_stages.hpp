#pragma once
// Pitch stages on the per-ear spectral peaks: `hpcp` (stage 5), `tuning` (stage 6) and
// `pitch_salience` (stage 7).
//
// Each reads `stft.peaks[ear]` of the STFT group (all peaks of this hop in ascending bin order, made
// by `spectral_peaks` earlier in the hop) and does nothing without `inputs.stft_8192`.
// `hpcp` always computes the profiles and publishes them when wanted (with the frame's
// rate, hop and `stft_epoch`); `tuning` and `pitch_salience` run only when their product
// is wanted and leave the epochs alone. `pitch_salience` runs the right ear on the ear-split
// worker where the run has one that polls between pairs (the offline form on enough
// processors).

#include <vector>

#include "analysis/engine/hop_inputs.hpp"
#include "analysis/engine/stages/stage_context.hpp"
#include "analysis/engine/stages/stft_stages.hpp"
#include "analysis/engine/records/pitch_salience_record.hpp"
#include "analysis/values/shared_arrays.hpp"

namespace corvanite {

struct PitchStageState {
    std::vector<float> hpcp[2];  // 36 per ear
    SharedF32 pitch_axis;        // 1296 values 27.5 * 2^(k/144), shared with every record
    // Per ear: the two ears' saliences are computed side by side on the ear-split pair.
    std::vector<float> salience_scratch[2];
    std::vector<PitchCandidate> candidate_scratch[2];
};

void build_pitch_stages(PitchStageState& s);

void run_hpcp(PitchStageState& pitch, HopInputs& inputs, const StageContext& context, const StftStageState& stft,
              AnalysisFrame& frame);
void run_tuning(PitchStageState& pitch, HopInputs& inputs, const StageContext& context, const StftStageState& stft,
                AnalysisFrame& frame);
void run_pitch_salience(PitchStageState& pitch, HopInputs& inputs, const StageContext& context,
                        const StftStageState& stft, AnalysisFrame& frame);

}  // namespace corvanite
