/*
 * Tests the frame pacing helpers: the redraw deadline interval from the monitor rate, focus and
 * profile mode; the refresh-rate fallback; and FrameTiming's smoothed rate and elapsed time. It
 * also tests account_profile_redraw, which walks a profile run from inactive through warmup and
 * counted redraws to completion and logs its summary. Time is passed in as explicit time points,
 * so every step is deterministic.
 */
#include "app/frame_pacing.hpp"

#include <gtest/gtest.h>

#include "app/profile_run.hpp"
#include "support/log_capture.hpp"

namespace corvanite::app {
namespace {

using namespace std::chrono_literals;

// One frame period minus 1 ms. For example, 60 fps gives 16.667 ms - 1 ms = 15.667 ms.
Clock::duration expected_interval(double fps) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps)) - 1ms;
}

// The last argument, 60, is the unfocused cap. A 0.5 Hz monitor is raised to 1 fps, giving 999 ms.
// At 2000 Hz the period is 0.5 ms, which is below the 1 ms margin, so the result stops at zero
// instead of going negative.
TEST(FramePacing, DeadlineIntervalPerMonitorFocusAndRun) {
    struct Case {
        float hz;
        bool focused;
        bool profile;
        Clock::duration interval;
    };
    const Case cases[] = {
        {60.0f, true, false, expected_interval(60.0)},
        {144.0f, true, false, expected_interval(144.0)},
        {144.0f, false, false, expected_interval(60.0)},  // unfocused: capped at 60
        {144.0f, false, true, expected_interval(144.0)},  // profile-run: never capped
        {30.0f, false, false, expected_interval(30.0)},   // below the cap: unchanged
        {0.5f, true, false, expected_interval(1.0)},      // at least 1 fps
        {2000.0f, true, false, Clock::duration::zero()},  // period below 1 ms saturates
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frame_deadline_interval(c.hz, c.focused, c.profile, 60.0f), c.interval) << c.hz;
    }
}

// No reported rate, 0 and 1 all give 60.
TEST(FramePacing, RefreshRateFallsBackToSixty) {
    EXPECT_EQ(refresh_rate_for(std::nullopt), 60.0f);
    EXPECT_EQ(refresh_rate_for(0), 60.0f);
    EXPECT_EQ(refresh_rate_for(1), 60.0f);
    EXPECT_EQ(refresh_rate_for(144), 144.0f);
}

// smoothed_fps starts at 60 and blends 95 % old with 5 % instant rate. A 20 ms frame is 50 fps, so
// it becomes 57.5. A zero-length frame is treated as 1e-4 s, which is 10000 fps.
TEST(FrameTiming, SmoothsTheRateAndAccumulatesTime) {
    FrameTiming t;
    const Clock::time_point start{10s};
    t.last_frame_at = start;
    const float dt = t.advance(start + 20ms);
    EXPECT_FLOAT_EQ(dt, 0.02f);
    EXPECT_FLOAT_EQ(t.smoothed_fps, 0.95f * 60.0f + 0.05f * 50.0f);
    EXPECT_FLOAT_EQ(t.elapsed_time, 0.02f);
    EXPECT_EQ(t.last_frame_at, start + 20ms);
    t.advance(start + 20ms);  // dt 0: the rate uses 1e-4 s
    EXPECT_FLOAT_EQ(t.smoothed_fps, 0.95f * (0.95f * 60.0f + 0.05f * 50.0f) + 0.05f * 10000.0f);
}

// Warmup 1 s, duration 2 s. Redraws at +1.0, +1.5, +2.0 and +2.5 s are counted, making 4. The one
// at +3 s completes the run, giving 4 / 2.000 s = 2.000/s. After completion every call is
// Inactive.
TEST(ProfileRun, WarmupMeasuredIntervalAndCompletion) {
    testing::LogCapture log("corvanite");
    ProfileRunState run;
    run.scene = "chroma_disk2";
    run.width = 640;
    run.height = 360;
    run.warmup = 1s;
    run.duration = 2s;
    const Clock::time_point t0{100s};
    EXPECT_EQ(account_profile_redraw(run, t0), ProfileStep::Inactive);  // not started yet
    run.started_at = t0;
    EXPECT_EQ(account_profile_redraw(run, t0 + 500ms), ProfileStep::WarmingUp);
    EXPECT_EQ(account_profile_redraw(run, t0 + 1s), ProfileStep::Counted);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(account_profile_redraw(run, t0 + 1s + i * 500ms), ProfileStep::Counted);
    }
    EXPECT_EQ(run.redraw_attempts, 4u);
    EXPECT_EQ(account_profile_redraw(run, t0 + 3s), ProfileStep::Completed);
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(account_profile_redraw(run, t0 + 4s), ProfileStep::Inactive);
    const std::string text = log.text();
    EXPECT_NE(text.find("info Profile measured interval started after 1.000 s warmup"), std::string::npos);
    EXPECT_NE(text.find("info Profile run complete: scene=chroma_disk2, requested_physical=640x360, "
                        "measured_elapsed=2.000 s, redraw_attempts=4, redraw_attempt_rate=2.000/s. Use PresentMon "
                        "displayed-frame metrics for the 160 Hz pass/fail result."),
              std::string::npos)
        << text;
}

// With zero warmup, a redraw at the start instant is already counted. In the gap case the first
// redraw comes at 5 s, after warmup plus duration ends at 2 s. The run completes with nothing
// measured, and the rate is reported as 0, not divided by zero.
TEST(ProfileRun, ZeroWarmupCountsTheFirstRedrawAndAGapPastTheEndReportsNothingMeasured) {
    testing::LogCapture log("corvanite");
    ProfileRunState zero;
    zero.warmup = 0s;
    zero.duration = 1s;
    zero.started_at = Clock::time_point{1s};
    EXPECT_EQ(account_profile_redraw(zero, Clock::time_point{1s}), ProfileStep::Counted);
    EXPECT_EQ(zero.redraw_attempts, 1u);

    ProfileRunState gap;
    gap.scene = "chroma_disk";
    gap.width = 1;
    gap.height = 2;
    gap.warmup = 1s;
    gap.duration = 1s;
    gap.started_at = Clock::time_point{0s};
    EXPECT_EQ(account_profile_redraw(gap, Clock::time_point{5s}), ProfileStep::Completed);
    EXPECT_NE(log.text().find("measured_elapsed=0.000 s, redraw_attempts=0, redraw_attempt_rate=0.000/s"),
              std::string::npos);
}

}  // namespace
}  // namespace corvanite::app
