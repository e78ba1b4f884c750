#include "analysis/engine/stages/stft_stages.hpp"

#include "analysis/engine/engine.hpp"

namespace corvanite {

void build_stft_stages(AnalysisEngine& engine) {
    auto& s = engine.stft;
    for (int ear = 0; ear < 2; ++ear) {
        s.phase[ear].assign(kStftViewBins, 0.0f);
        s.phase_delta[ear].assign(kStftViewBins, 0.0f);
        s.instantaneous_frequency[ear].assign(kStftViewBins, 0.0f);
        s.magnitude[ear].assign(kStftViewBins, 0.0f);
        s.smoothed_magnitude[ear].assign(kStftViewBins, 0.0f);
        s.peaks[ear].reserve(kStftViewBins / 2);
    }
    s.stereo_phase_difference.assign(kStftViewBins, 0.0f);
    s.smoothing_scratch.assign(kStftViewBins, 0.0f);
    s.power_scratch.assign(kStftViewBins, 0.0f);
    s.rank_scratch.reserve(kStftViewBins / 2);
}

void run_stft_views(AnalysisEngine&, HopInputs&) {}
void run_spectral_peaks(AnalysisEngine&, HopInputs&) {}

}  // namespace corvanite
