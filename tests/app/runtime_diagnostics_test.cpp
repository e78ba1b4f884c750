#include "app/runtime_diagnostics.hpp"

#include <gtest/gtest.h>

namespace corvanite::app {
namespace {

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
    EXPECT_FLOAT_EQ(second.overrun_rate, 200.0f);
    EXPECT_FLOAT_EQ(second.backlog_rate, 100.0f);
    EXPECT_FLOAT_EQ(second.skipped_rate, 300.0f);
    EXPECT_FLOAT_EQ(second.emitted_rate, 50.0f);
    ASSERT_EQ(second.stage_rates.size(), 1u);  // "idle" did not run
    EXPECT_EQ(second.stage_rates[0].stage, "stft");
    EXPECT_EQ(second.stage_rates[0].runs, 25u);
    EXPECT_FLOAT_EQ(second.stage_rates[0].mean_ms, 2.0f);
    EXPECT_FLOAT_EQ(second.stage_rates[0].max_ms, 3.0f);
    EXPECT_FLOAT_EQ(second.stage_rates[0].runs_per_second, 50.0f);

    // Paused: nothing published; the rate decays by e^(-2 dt) and the age grows.
    const auto third = d.update(stats(35, 100, 50, 35, 35, 60000000), 1.25);
    EXPECT_NEAR(third.publish_rate, 50.0f * std::exp(-1.0f), 1e-4f);
    EXPECT_NEAR(std::chrono::duration<double>(*third.last_publish_age).count(), 0.5, 1e-9);
    EXPECT_EQ(third.stage_rates.size(), 0u);
}

TEST(RuntimeDiagnostics, SmoothingStartsWithTheFirstPublicationThenBlendsByTheInterval) {
    RuntimeDiagnostics d;
    (void)d.update(stats(0, 0, 0, 0, 0, 0), 0.0);
    EXPECT_EQ(d.update(stats(0, 0, 0, 0, 0, 0), 0.5).publish_rate, 0.0f);  // nothing yet: not started
    EXPECT_FALSE(d.update(stats(0, 0, 0, 0, 0, 0), 0.75).last_publish_age.has_value());
    EXPECT_FLOAT_EQ(d.update(stats(20, 0, 0, 20, 20, 0), 1.0).publish_rate, 80.0f);  // 20 in 0.25 s
    // 40 in 0.5 s is 80/s again: unchanged; then 10 in 0.25 s (40/s) with alpha = 1 - e^-0.5.
    EXPECT_FLOAT_EQ(d.update(stats(60, 0, 0, 60, 60, 0), 1.5).publish_rate, 80.0f);
    const float alpha = static_cast<float>(1.0 - std::exp(-0.5));
    EXPECT_FLOAT_EQ(d.update(stats(70, 0, 0, 70, 70, 0), 1.75).publish_rate, alpha * 40.0f + (1.0f - alpha) * 80.0f);
}

TEST(RuntimeDiagnostics, UnusableIntervalsGiveZeroRatesAndKeepTheRows) {
    RuntimeDiagnostics d;
    (void)d.update(stats(10, 0, 0, 10, 10, 10000000), 1.0);
    const auto rates = d.update(stats(20, 100, 0, 20, 20, 20000000), 1.5);
    ASSERT_EQ(rates.stage_rates.size(), 1u);
    const std::pair<double, double> bad[] = {
        {std::numeric_limits<double>::quiet_NaN(), 1.5},  // not finite: the previous instant, so no interval
        {std::numeric_limits<double>::infinity(), 1.5},
        {1.5, 1.5},                                       // no time passed
    };
    for (const auto& [elapsed, expected] : bad) {
        const auto h = d.update(stats(30, 200, 0, 30, 30, 30000000), elapsed);
        EXPECT_EQ(h.overrun_rate, 0.0f);
        EXPECT_EQ(h.emitted_rate, 0.0f);
        EXPECT_EQ(h.skipped_rate, 0.0f);
        EXPECT_EQ(h.stage_rates.size(), 1u);  // as they were
        EXPECT_EQ(d.previous_elapsed, expected);
    }
    // A clock that went backwards counts as 0 seconds since the start.
    (void)d.update(stats(30, 200, 0, 30, 30, 30000000), -4.0);
    EXPECT_EQ(d.previous_elapsed, 0.0);
}

TEST(RuntimeDiagnostics, TotalsThatShrinkGrowByNothingAndIdleStagesComeBack) {
    RuntimeDiagnostics d;
    (void)d.update(stats(10, 500, 300, 10, 10, 10000000), 1.0);
    auto idle_runs = stats(10, 100, 100, 5, 10, 10000000);
    const auto h = d.update(idle_runs, 2.0);
    EXPECT_EQ(h.overrun_rate, 0.0f);
    EXPECT_EQ(h.backlog_rate, 0.0f);
    EXPECT_EQ(h.emitted_rate, 0.0f);
    EXPECT_TRUE(h.stage_rates.empty());  // neither stage ran
    auto again = stats(10, 100, 100, 5, 10, 10000000);
    again.stage_rows[1].runs = 9;  // "idle" ran 4 times
    again.stage_rows[1].total_ns = 4100;
    const auto back = d.update(again, 3.0);
    ASSERT_EQ(back.stage_rates.size(), 1u);
    EXPECT_EQ(back.stage_rates[0].stage, "idle");
    EXPECT_EQ(back.stage_rates[0].runs, 4u);
    EXPECT_FLOAT_EQ(back.stage_rates[0].mean_ms, 0.001f);  // 4000 ns over 4 runs
    EXPECT_FLOAT_EQ(back.stage_rates[0].runs_per_second, 4.0f);

    d.reset();
    EXPECT_FALSE(d.has_previous);
    EXPECT_FALSE(d.previous_stage_rows.has_value());
    EXPECT_FALSE(d.publish_rate_started);
    EXPECT_EQ(d.publish_rate, 0.0f);
    EXPECT_TRUE(d.update(stats(10, 0, 0, 10, 10, 0), 0.0).stage_rates.empty());
}

}  // namespace
}  // namespace corvanite::app
