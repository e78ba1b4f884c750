#pragma once
// The timing counters that one engine shares with its owner.

#include <array>
#include <atomic>
#include <cstdint>

#include "analysis/engine/analysis_stage.hpp"

namespace corvanite {

// 64 unsigned 64-bit atomic counters, all zero at creation, in this order: `runs` (one per
// stage id), `total_ns`, `max_ns`, then `frames_emitted`. The engine's thread is the only
// writer; readers see each counter on its own, not a consistent set.
struct StageStats {
    static constexpr std::size_t kCounterCount = 3 * kAnalysisStageCount + 1;
    static_assert(kCounterCount == 64);

    std::array<std::atomic<std::uint64_t>, kCounterCount> counters{};

    std::uint64_t runs(AnalysisStage stage) const { return counters[stage_index(stage)].load(); }
    std::uint64_t total_ns(AnalysisStage stage) const {
        return counters[kAnalysisStageCount + stage_index(stage)].load();
    }
    std::uint64_t max_ns(AnalysisStage stage) const {
        return counters[2 * kAnalysisStageCount + stage_index(stage)].load();
    }
    std::uint64_t frames_emitted() const { return counters[3 * kAnalysisStageCount].load(); }

    // One completed run of `stage` that took `ns` nanoseconds.
    void record_run(AnalysisStage stage, std::uint64_t ns);
    // One frame handed out.
    void record_frame();
};

}  // namespace corvanite
