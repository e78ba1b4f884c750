/*
 * Creates the constant-Q pair only when either constant-Q stage is enabled, restarts it and the
 * per-ear buffers, reads both channels at a hop, and turns that readout into per-ear magnitudes
 * and a 144-bin octave fold. run_cqt_views has to run before run_cqt_octave_fold at the same hop,
 * because the fold reads the magnitudes that the views runner leaves in the shared state. Each
 * runner recomputes its buffers at every hop with a readout, and writes to the frame only when its
 * output is wanted.
 */
#include "analysis/engine/stages/cqt_stages.hpp"

#include <algorithm>
#include <cmath>


namespace corvanite {

namespace {

// Fold values at or below this, tested after any averaging, become exactly zero.
constexpr float kFoldFloor = 1e-4f;

}  // namespace

void build_cqt_stages(CqtStageState& s, const StageSetup& setup) {
    if (setup.on(AnalysisStage::CqtViews) ||
        setup.on(AnalysisStage::CqtOctaveFold)) {
        s.qdft.emplace(build_qdft_pair(setup.sample_rate));
        // The latency is read once, when the pair is built; it stays empty when neither stage is
        // on.
        s.qdft_latency = s.qdft->latency_samples();
    }
    for (int ear = 0; ear < 2; ++ear) {
        // The buffers are sized even without a pair, so restart and the fold always find vectors
        // of full length.
        s.magnitude[ear].assign(kCqtViewBins, 0.0f);
        s.octave_fold[ear].assign(kOctaveFoldBins, 0.0f);
    }
}

void restart_cqt_stages(CqtStageState& state) {
    if (state.qdft) {
        state.qdft->reset();
    }
    for (int ear = 0; ear < 2; ++ear) {
        std::fill(state.magnitude[ear].begin(), state.magnitude[ear].end(), 0.0f);
        std::fill(state.octave_fold[ear].begin(), state.octave_fold[ear].end(), 0.0f);
    }
}

std::optional<QdftReadout> read_cqt_views(CqtStageState& state, std::uint64_t sample_index, float sample_rate_hz,
                                          std::uint64_t hop_size) {
    if (!state.qdft) {
        return std::nullopt;
    }
    QdftPair& pair = *state.qdft;
    // The outputs are refreshed before the readout is built from them, together with the hop's
    // sample index, hop size and rate.
    pair.read_outputs();
    return QdftReadout{pair.left_output, pair.right_output, sample_index, hop_size, sample_rate_hz};
}

void fold_octaves(std::span<const float> magnitudes, std::span<float> out) {
    // The output is cleared first because bins are added into it.
    std::fill(out.begin(), out.end(), 0.0f);
    const std::size_t n = magnitudes.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (magnitudes[i] > 0.0f) {
            // With 1296 bins, bins 5, 149, 293 and so on all add into position 5.
            out[i % kOctaveFoldBins] += magnitudes[i];
        }
    }
    // n / 144 counts whole octaves by integer division: 1296 bins give 9, 300 bins give 2 (the 12
    // extra bins are summed but not counted). Below 288 bins the raw sums are kept.
    if (n >= 2 * kOctaveFoldBins) {
        const float octaves = static_cast<float>(n / kOctaveFoldBins);
        for (float& v : out) {
            v /= octaves;
        }
    }
    for (float& v : out) {
        if (v <= kFoldFloor) {
            v = 0.0f;
        }
    }
}

void run_cqt_views(CqtStageState& cqt, HopInputs& inputs, const StageContext& context, AnalysisFrame& frame) {
    if (!inputs.cqt) {
        return;
    }
    const QdftReadout& readout = *inputs.cqt;
    const std::vector<std::complex<float>>* bins[2] = {&readout.left, &readout.right};
    for (int ear = 0; ear < 2; ++ear) {
        std::vector<float>& magnitude = cqt.magnitude[ear];
        // The magnitude vector takes the readout's length, so it follows the pair rather than a
        // fixed size.
        magnitude.resize(bins[ear]->size());
        for (std::size_t k = 0; k < magnitude.size(); ++k) {
            const float re = (*bins[ear])[k].real();
            const float im = (*bins[ear])[k].imag();
            magnitude[k] = std::sqrt(re * re + im * im);
        }
    }
    // The magnitudes are computed before this check, since the fold needs them even when the views
    // are not wanted.
    if (!context.wants().cqt_views_wanted) {
        return;
    }
    stamp_cqt_epoch(frame, readout);
    frame.cqt_complex = {share_copy(readout.left), share_copy(readout.right)};
    frame.cqt_magnitude = {share_copy(cqt.magnitude[0]), share_copy(cqt.magnitude[1])};
    // The flag is set only when something has been written to the frame.
    inputs.updated = true;
}

void run_cqt_octave_fold(CqtStageState& cqt, HopInputs& inputs, const StageContext& context, AnalysisFrame& frame) {
    if (!inputs.cqt) {
        return;
    }
    for (int ear = 0; ear < 2; ++ear) {
        // The fold is recomputed whether or not it is wanted, so the buffers always match the
        // latest readout.
        fold_octaves(cqt.magnitude[ear], cqt.octave_fold[ear]);
    }
    if (!context.wants().octave_fold_wanted) {
        return;
    }
    stamp_cqt_epoch(frame, *inputs.cqt);
    frame.octave_fold = {share_copy(cqt.octave_fold[0]), share_copy(cqt.octave_fold[1])};
    inputs.updated = true;
}

}  // namespace corvanite
