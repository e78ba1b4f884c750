/*
 * Runs three pitch stages on the per-ear peaks that the STFT group leaves for the hop.
 * `build_pitch_stages` sizes the two HPCP profiles and the scratch lists once. It also builds a
 * pitch axis of `kCqtViewBins` values, which every salience record shares instead of copying. Each
 * `run_` function returns at once when there is no 8192-point spectrum. `hpcp` refreshes its
 * profiles on every such hop, while `tuning` and `pitch_salience` compute only when their product
 * is wanted. Each stage that writes a record sets `inputs.updated`.
 */
#include "analysis/engine/stages/pitch_stages.hpp"

#include "analysis/ear_split/ear_split_worker.hpp"
#include "analysis/engine/stages/hpcp.hpp"
#include "analysis/engine/stages/pitch_salience.hpp"
#include "analysis/engine/stages/tuning.hpp"

namespace corvanite {

namespace {

WindowStamp stamp_of(const StftFrame& spectrum) {
    return WindowStamp::ending_at(spectrum.sample_index, spectrum.size, spectrum.hop_size, spectrum.sample_rate_hz);
}

}  // namespace

void build_pitch_stages(PitchStageState& s) {
    for (int ear = 0; ear < 2; ++ear) {
        s.hpcp[ear].assign(kHpcpBins, 0.0f);
    }
    // The axis is built once; each record takes a shared pointer to it, so publishing it costs no
    // per-hop copy.
    s.pitch_axis = std::make_shared<const std::vector<float>>(make_pitch_axis(kCqtViewBins));
    for (int ear = 0; ear < 2; ++ear) {
        s.salience_scratch[ear].assign(kCqtViewBins, 0.0f);
        // Local maxima are at most every other bin.
        s.candidate_scratch[ear].reserve(kCqtViewBins / 2 + 1);
    }
}

void run_hpcp(PitchStageState& pitch, HopInputs& inputs, const StageContext& context, const StftStageState& stft,
              AnalysisFrame& frame) {
    if (!inputs.stft_8192) {
        return;
    }
    // The profiles are updated before the wanted check, so they follow every spectrum even while
    // unpublished.
    for (int ear = 0; ear < 2; ++ear) {
        compute_hpcp(stft.peaks[ear], pitch.hpcp[ear]);
    }
    if (!context.wants().hpcp_wanted) {
        return;
    }
    const StftFrame& spectrum = *inputs.stft_8192;
    stamp_stft_epoch(frame, spectrum);
    frame.hpcp = {share_copy(pitch.hpcp[0]), share_copy(pitch.hpcp[1])};
    inputs.updated = true;
}

void run_tuning(PitchStageState& pitch, HopInputs& inputs, const StageContext& context, const StftStageState& stft,
                AnalysisFrame& frame) {
    if (!inputs.stft_8192 || !context.wants().tuning_wanted) {
        return;
    }
    // Tuning keeps no state between hops: each ear is estimated fresh from its own peaks.
    frame.tuning = TuningRecord{stamp_of(*inputs.stft_8192), estimate_tuning(stft.peaks[0]),
                                       estimate_tuning(stft.peaks[1])};
    inputs.updated = true;
}

void run_pitch_salience(PitchStageState& pitch, HopInputs& inputs, const StageContext& context,
                        const StftStageState& stft, AnalysisFrame& frame) {
    if (!inputs.stft_8192 || !context.wants().pitch_salience_wanted) {
        return;
    }
    PitchStageState& s = pitch;
    PitchSalienceResult left;
    PitchSalienceResult right;
    // The right ear goes to the worker only where it has a processor of its own; where the
    // threads outnumber the processors the hand-over costs more than the half it takes.
    EarSplitWorker* worker =
        context.ear_split != nullptr && context.ear_split->polls_between_pairs() ? context.ear_split : nullptr;
    // Each lambda writes only its own ear's result and scratch lists, so the two ears can run side
    // by side without sharing writable data.
    run_ear_pair(
        worker,
        [&] { left = compute_pitch_salience(stft.peaks[0], *s.pitch_axis, s.salience_scratch[0], s.candidate_scratch[0]); },
        [&] {
            right = compute_pitch_salience(stft.peaks[1], *s.pitch_axis, s.salience_scratch[1], s.candidate_scratch[1]);
        });
    // The record shares the axis pointer and takes over both results by move.
    frame.pitch_salience =
        PitchSalienceRecord{s.pitch_axis, std::move(left), std::move(right), stamp_of(*inputs.stft_8192)};
    inputs.updated = true;
}

}  // namespace corvanite
