#include "analysis/engine/stages/cqt_stages.hpp"

#include "analysis/engine/engine.hpp"

namespace corvanite {

void build_cqt_stages(AnalysisEngine& engine) {
    for (int ear = 0; ear < 2; ++ear) {
        engine.cqt.magnitude[ear].assign(kCqtViewBins, 0.0f);
        engine.cqt.octave_fold[ear].assign(kOctaveFoldBins, 0.0f);
    }
}

void push_cqt_sample(CqtStageState&, float, float) {}

std::optional<QdftReadout> read_cqt_views(CqtStageState&, std::uint64_t, float, std::uint64_t) {
    return std::nullopt;
}

void run_cqt_views(AnalysisEngine&, HopInputs&) {}
void run_cqt_octave_fold(AnalysisEngine&, HopInputs&) {}

}  // namespace corvanite
