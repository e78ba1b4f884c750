#include "analysis/engine/stages/pitch_stages.hpp"

#include "analysis/engine/engine.hpp"

namespace corvanite {

void build_pitch_stages(AnalysisEngine& engine) {
    for (int ear = 0; ear < 2; ++ear) {
        engine.pitch.hpcp[ear].assign(kHpcpBins, 0.0f);
    }
    engine.pitch.salience_scratch.assign(kCqtViewBins, 0.0f);
}

void run_hpcp(AnalysisEngine&, HopInputs&) {}
void run_tuning(AnalysisEngine&, HopInputs&) {}
void run_pitch_salience(AnalysisEngine&, HopInputs&) {}

}  // namespace corvanite
