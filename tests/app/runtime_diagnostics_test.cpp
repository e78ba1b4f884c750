/*
 * Checks how RuntimeDiagnostics turns cumulative analysis counters into rates. The first update
 * has no earlier snapshot, so it reports totals with zero rates and no stage rows. Each later
 * update divides the change in each counter by the seconds since the previous update. A stretch
 * with nothing published makes the publish rate decay and the age since the last publish grow.
 */
#include "app/runtime_diagnostics.hpp"

#include <gtest/gtest.h>

namespace corvanite::app {
namespace {

// Skipped is set to overrun plus backlog, as the skipped rate expects. Each stage row holds runs,
// total nanoseconds and a largest run in nanoseconds, so 3000000 reads back as 3 ms.
AnalysisStatsSnapshot stats(std::uint64_t published, std::uint64_t overrun, std::uint64_t backlog,
                            std::uint64_t emitted, std::uint64_t stage_runs, std::uint64_t stage_ns) {
    AnalysisStatsSnapshot s;
    s.published_frames = published;
    s.overrun_samples = overrun;
    s.backlog_samples = backlog;
    s.skipped_samples = overrun + backlog;
    s.frames_emitted = emitted;
    s.stage_rows = {{"stft", stage_runs, stage_ns, 3000000}, {"idle", 5, 100, 50}};
    return s;
}

TEST(RuntimeDiagnostics, FirstSampleShowsTotalsSecondShowsRates) {
    RuntimeDiagnostics d;
    const auto first = d.update(stats(10, 0, 0, 10, 10, 10000000), 0.25);
    EXPECT_EQ(first.published_frames, 10u);
    EXPECT_TRUE(first.stage_rates.empty());
    EXPECT_EQ(first.publish_rate, 0.0f);
    ASSERT_TRUE(first.last_publish_age);
    EXPECT_EQ(first.last_publish_age->count(), 0);

    const auto second = d.update(stats(35, 100, 50, 35, 35, 60000000), 0.75);
    EXPECT_FLOAT_EQ(second.publish_rate, 50.0f);  // 25 in 0.5 s, taken as it is the first time
    // Over the 0.5 s step, 100 overrun samples give 200/s, 50 backlog give 100/s and the 150
    // skipped give 300/s.
    EXPECT_FLOAT_EQ(second.overrun_rate, 200.0f);
    EXPECT_FLOAT_EQ(second.backlog_rate, 100.0f);
    EXPECT_FLOAT_EQ(second.skipped_rate, 300.0f);
    EXPECT_FLOAT_EQ(second.emitted_rate, 50.0f);
    ASSERT_EQ(second.stage_rates.size(), 1u);  // "idle" did not run
    EXPECT_EQ(second.stage_rates[0].stage, "stft");
    EXPECT_EQ(second.stage_rates[0].runs, 25u);
    // The 50,000,000 ns added over 25 runs is 2 ms per run.
    EXPECT_FLOAT_EQ(second.stage_rates[0].mean_ms, 2.0f);
    EXPECT_FLOAT_EQ(second.stage_rates[0].max_ms, 3.0f);
    EXPECT_FLOAT_EQ(second.stage_rates[0].runs_per_second, 50.0f);

    // Paused: nothing published; the rate decays by e^(-2 dt) and the age grows.
    const auto third = d.update(stats(35, 100, 50, 35, 35, 60000000), 1.25);
    EXPECT_NEAR(third.publish_rate, 50.0f * std::exp(-1.0f), 1e-4f);
    EXPECT_NEAR(std::chrono::duration<double>(*third.last_publish_age).count(), 0.5, 1e-9);
    EXPECT_EQ(third.stage_rates.size(), 0u);
}

}  // namespace
}  // namespace corvanite::app
