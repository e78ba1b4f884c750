// The surface-acquire pacing window: counters, saturation and the 2-second report.

#include <gtest/gtest.h>

#include "graphics/graphics_state.hpp"

namespace corvanite {
namespace {

using namespace std::chrono_literals;

// Samples of 4, 10 and 1 ms are recorded. The one at exactly 2 s closes the window and is counted:
// 3 samples over 2.0 s give a rate of 1.5/s, a mean of 15 / 3 = 5 ms and a maximum of 10 ms. The
// window then restarts at that sample's time with no samples.
TEST(FramePacing, ReportsOnceEveryTwoSecondsAndStartsAfresh) {
    FramePacing pacing;
    pacing.enabled = true;
    const auto t0 = MonotonicClock::time_point{} + 100s;
    pacing.window_start = t0;
    EXPECT_FALSE(pacing.record(4ms, t0 + 500ms).has_value());
    EXPECT_FALSE(pacing.record(10ms, t0 + 1s).has_value());
    const auto report = pacing.record(1ms, t0 + 2s);
    ASSERT_TRUE(report.has_value());
    EXPECT_DOUBLE_EQ(report->seconds, 2.0);
    EXPECT_EQ(report->samples, 3u);
    EXPECT_DOUBLE_EQ(report->rate_per_second, 1.5);
    EXPECT_DOUBLE_EQ(report->mean_ms, 5.0);
    EXPECT_DOUBLE_EQ(report->max_ms, 10.0);
    EXPECT_EQ(pacing.samples, 0u);
    EXPECT_EQ(pacing.window_start, t0 + 2s);
    EXPECT_FALSE(pacing.record(1ms, t0 + 3s).has_value());
    EXPECT_EQ(pacing.samples, 1u);
}

// With samples at UINT64_MAX and the total 1 ns below the maximum, adding one sample of 5 ms
// clamps both counters at their limits instead of wrapping. The sample falls at the window start,
// so no time has passed and no report comes.
TEST(FramePacing, CountersSaturate) {
    FramePacing pacing;
    pacing.samples = UINT64_MAX;
    pacing.total_acquire = MonotonicClock::duration::max() - 1ns;
    EXPECT_FALSE(pacing.record(5ms, pacing.window_start).has_value());
    EXPECT_EQ(pacing.samples, UINT64_MAX);
    EXPECT_EQ(pacing.total_acquire, MonotonicClock::duration::max());
}

}  // namespace
}  // namespace corvanite
