#include "analysis/engine/stages/spectral_summary_stages.hpp"

#include "analysis/engine/engine.hpp"

namespace corvanite {

void build_spectral_summary_stages(AnalysisEngine& engine) {
    for (int ear = 0; ear < 2; ++ear) {
        engine.spectral_summary.previous_magnitude[ear].assign(kStftViewBins, 0.0f);
        engine.spectral_summary.mel_values[ear].assign(kMelBandCount, 0.0f);
    }
}

void run_onset(AnalysisEngine&, HopInputs&) {}
void run_mel_bands(AnalysisEngine&, HopInputs&) {}
void run_spectral_stats(AnalysisEngine&, HopInputs&) {}

}  // namespace corvanite
