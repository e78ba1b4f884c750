/*
 * Records stage runs and handed-out frames in the shared atomic counters.
 */
#include "analysis/engine/stage_stats.hpp"

namespace corvanite {

void StageStats::record_run(AnalysisStage stage, std::uint64_t ns) {
    const auto i = stage_index(stage);
    counters[i].fetch_add(1);
    counters[kAnalysisStageCount + i].fetch_add(ns);
    auto& max = counters[2 * kAnalysisStageCount + i];
    std::uint64_t current = max.load();
    // On failure, current is reloaded; the loop ends once ns is no larger than the stored value.
    while (ns > current && !max.compare_exchange_weak(current, ns)) {
    }
}

void StageStats::record_frame() { counters[3 * kAnalysisStageCount].fetch_add(1); }

}  // namespace corvanite
