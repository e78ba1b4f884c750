#include "analysis/engine/stages/pitch_stages.hpp"

#include "analysis/engine/engine.hpp"
#include "analysis/engine/stages/hpcp.hpp"
#include "analysis/engine/stages/pitch_salience.hpp"
#include "analysis/engine/stages/tuning.hpp"

namespace corvanite {

namespace {

WindowStamp stamp_of(const StftFrame& spectrum) {
    return WindowStamp::ending_at(spectrum.sample_index, spectrum.size, spectrum.hop_size, spectrum.sample_rate_hz);
}

}  // namespace

void build_pitch_stages(AnalysisEngine& engine) {
    PitchStageState& s = engine.pitch;
    for (int ear = 0; ear < 2; ++ear) {
        s.hpcp[ear].assign(kHpcpBins, 0.0f);
    }
    s.pitch_axis = std::make_shared<const std::vector<float>>(make_pitch_axis(kCqtViewBins));
    s.salience_scratch.assign(kCqtViewBins, 0.0f);
    // Local maxima are at most every other bin.
    s.candidate_scratch.reserve(kCqtViewBins / 2 + 1);
}

void run_hpcp(AnalysisEngine& engine, HopInputs& inputs) {
    if (!inputs.stft_8192) {
        return;
    }
    for (int ear = 0; ear < 2; ++ear) {
        compute_hpcp(engine.stft.peaks[ear], engine.pitch.hpcp[ear]);
    }
    if (!engine.wants.hpcp_wanted) {
        return;
    }
    const StftFrame& spectrum = *inputs.stft_8192;
    AnalysisFrame& frame = engine.frame;
    stamp_stft_epoch(frame, spectrum);
    frame.hpcp = {share_copy(engine.pitch.hpcp[0]), share_copy(engine.pitch.hpcp[1])};
    inputs.updated = true;
}

void run_tuning(AnalysisEngine& engine, HopInputs& inputs) {
    if (!inputs.stft_8192 || !engine.wants.tuning_wanted) {
        return;
    }
    engine.frame.tuning = TuningRecord{stamp_of(*inputs.stft_8192), estimate_tuning(engine.stft.peaks[0]),
                                       estimate_tuning(engine.stft.peaks[1])};
    inputs.updated = true;
}

void run_pitch_salience(AnalysisEngine& engine, HopInputs& inputs) {
    if (!inputs.stft_8192 || !engine.wants.pitch_salience_wanted) {
        return;
    }
    PitchStageState& s = engine.pitch;
    PitchSalienceResult left =
        compute_pitch_salience(engine.stft.peaks[0], *s.pitch_axis, s.salience_scratch, s.candidate_scratch);
    PitchSalienceResult right =
        compute_pitch_salience(engine.stft.peaks[1], *s.pitch_axis, s.salience_scratch, s.candidate_scratch);
    engine.frame.pitch_salience =
        PitchSalienceRecord{s.pitch_axis, std::move(left), std::move(right), stamp_of(*inputs.stft_8192)};
    inputs.updated = true;
}

}  // namespace corvanite
