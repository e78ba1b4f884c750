/*
 * Tests the listener-estimate flow for the calibration anchor. program_mean_square measures
 * post-gain program power, and invalidate_calibration and check_analysis_gain mark an applied
 * anchor stale. update_listener_estimate warms up on fed audio, derives an anchor from the
 * declared listening level, and applies or resets it on panel requests. feed() stands in for the
 * per-frame audio snapshot, so each test controls how much steady program audio the tracker has
 * seen.
 */
#include "app/listener_estimate.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace corvanite::app {
namespace {

// A panel with an empty source list, so no capture selection gets in the way.
ControlPanelState panel_without_sources() {
    return ControlPanelState::create([] { return std::vector<audio::AudioSource>{}; });
}

// Feeds `seconds` of a constant program of the given post-gain amplitude in 0.25 s steps.
void feed(ProgramLevelTracker& tracker, ControlPanelState& panel, float amplitude, float seconds,
          std::uint64_t& position) {
    // The right channel is the negation of the left, so the mean square over both is exactly
    // amplitude squared.
    std::vector<float> left(8192, amplitude), right(8192, -amplitude);
    // Each step is 0.25 s, so 1.0 s is 4 steps and 3.0 s is 12.
    for (float t = 0.0f; t < seconds; t += 0.25f) {
        position += 12000;  // 0.25 s at 48 kHz
        update_listener_estimate(tracker, panel, {true, position, 48000.0f, left, right, 0.25f});
    }
}

// The divisor is 4, twice the shorter channel's length of 2; the extra left sample is zero and
// adds nothing.
TEST(ListenerEstimate, MeanSquareIsOverBothChannels) {
    const std::vector<float> left = {1.0f, 1.0f, 0.0f};
    const std::vector<float> right = {0.0f, 2.0f};
    EXPECT_FLOAT_EQ(program_mean_square(left, right), (1.0f + 1.0f + 0.0f + 4.0f) / 4.0f);
}

// Default stays Default whatever the reason, and any other state takes the reason. In every case
// the anchor returns to 96, a pending apply is dropped, and the program level is cleared.
TEST(ListenerEstimate, InvalidationKeepsTheDefaultStateAndResetsTheAnchor) {
    struct Case {
        CalibrationState before;
        CalibrationState reason;
        CalibrationState after;
    };
    const Case cases[] = {
        {CalibrationState::Default, CalibrationState::StaleGainChanged, CalibrationState::Default},
        {CalibrationState::Applied, CalibrationState::StaleGainChanged, CalibrationState::StaleGainChanged},
        {CalibrationState::Applied, CalibrationState::StaleDeviceChanged, CalibrationState::StaleDeviceChanged},
        {CalibrationState::StaleGainChanged, CalibrationState::StaleStreamChanged,
         CalibrationState::StaleStreamChanged},
    };
    for (const Case& c : cases) {
        ControlPanelState panel = panel_without_sources();
        ProgramLevelTracker tracker;
        panel.calibration_state = c.before;
        panel.calibration_anchor = 110.0f;
        panel.apply_estimate_requested = true;
        panel.program_level = 70.0f;
        invalidate_calibration(tracker, panel, c.reason);
        EXPECT_EQ(panel.calibration_state, c.after);
        EXPECT_EQ(panel.calibration_anchor, 96.0f);
        EXPECT_FALSE(panel.apply_estimate_requested);
        EXPECT_FALSE(panel.program_level);
    }
}

// A gain equal to `seen` reports no change. Going to 2.0 updates `seen` and marks the calibration
// stale on gain.
TEST(ListenerEstimate, GainChangeIncludingNaNInvalidates) {
    ControlPanelState panel = panel_without_sources();
    ProgramLevelTracker tracker;
    float seen = 1.0f;
    EXPECT_FALSE(check_analysis_gain(seen, tracker, panel));
    panel.calibration_state = CalibrationState::Applied;
    panel.calibration_anchor = 100.0f;
    panel.global.audio_gain = 2.0f;
    EXPECT_TRUE(check_analysis_gain(seen, tracker, panel));
    EXPECT_EQ(seen, 2.0f);
    EXPECT_EQ(panel.calibration_state, CalibrationState::StaleGainChanged);
    EXPECT_EQ(panel.calibration_anchor, 96.0f);
    panel.global.audio_gain = NAN;
    EXPECT_TRUE(check_analysis_gain(seen, tracker, panel));
    EXPECT_TRUE(check_analysis_gain(seen, tracker, panel));  // NaN never equals itself
}

// After 1 s of audio the tracker is still warming, so an apply request is logged as ignored. After
// another 3 s the estimate is ready.
TEST(ListenerEstimate, ReadyEstimateAppliesTheAnchorWithItsLogLine) {
    testing::LogCapture log("corvanite");
    ControlPanelState panel = panel_without_sources();
    ProgramLevelTracker tracker;
    std::uint64_t position = 0;
    panel.global.declared_listening_level_db_spl = 75.0f;
    feed(tracker, panel, 0.1f, 1.0f, position);
    EXPECT_EQ(panel.estimate_input_state, ProgramLevelStatus::Warming);
    EXPECT_FALSE(panel.estimate_usable);
    // Apply while warming: ignored.
    panel.apply_estimate_requested = true;
    feed(tracker, panel, 0.1f, 0.25f, position);
    EXPECT_NE(log.text().find("warning Listener estimate ignored until fresh usable program audio is ready"),
              std::string::npos);
    EXPECT_EQ(panel.calibration_anchor, 96.0f);
    feed(tracker, panel, 0.1f, 3.0f, position);
    EXPECT_EQ(panel.estimate_input_state, ProgramLevelStatus::Ready);
    ASSERT_TRUE(panel.estimate_usable);
    // rms 0.1: anchor = 75 - 20 log10(0.1) - 3.0103 = 91.9897
    const float expected_anchor = 75.0f + 20.0f - 3.0103f;
    ASSERT_TRUE(panel.estimate_result && panel.estimate_result->has_value());
    EXPECT_NEAR((*panel.estimate_result)->full_scale_sine_spl, expected_anchor, 1e-3f);
    // The level under the default anchor: -20 + 96 + 3.0103.
    ASSERT_TRUE(panel.program_level);
    // The default anchor is 96 and 20 log10(0.1) is -20, giving -20 + 96 + 3.0103 = 79.0103.
    EXPECT_NEAR(*panel.program_level, 79.0103f, 1e-3f);
    panel.apply_estimate_requested = true;
    feed(tracker, panel, 0.1f, 0.25f, position);
    EXPECT_NEAR(panel.calibration_anchor, expected_anchor, 1e-3f);
    EXPECT_EQ(panel.calibration_state, CalibrationState::Applied);
    // Once the estimated anchor is applied, the same RMS reads back as the declared 75 dB.
    EXPECT_NEAR(*panel.program_level, 75.0f, 1e-3f);  // reads as the declared level now
    EXPECT_NE(log.text().find("info Listener-estimated virtual-SPL alignment: post-gain program RMS 0.10000, declared "
                              "nominal level 75.0 dB SPL; virtual anchor 96.0 -> 92.0 dB"),
              std::string::npos)
        << log.text();
    EXPECT_TRUE(anchor_differs(panel.calibration_anchor, 96.0f));
}

// The tracker reaches Ready, but the result holds no value because the declared level is out of
// range. An apply request then only logs a rejection and leaves the default anchor and state
// alone.
TEST(ListenerEstimate, AnEstimateThatGivesNoAnchorIsRejected) {
    testing::LogCapture log("corvanite");
    ControlPanelState panel = panel_without_sources();
    ProgramLevelTracker tracker;
    std::uint64_t position = 0;
    panel.global.declared_listening_level_db_spl = 20.0f;  // outside 25..100
    feed(tracker, panel, 0.1f, 3.5f, position);
    EXPECT_EQ(panel.estimate_input_state, ProgramLevelStatus::Ready);
    EXPECT_FALSE(panel.estimate_usable);
    ASSERT_TRUE(panel.estimate_result && !panel.estimate_result->has_value());
    panel.apply_estimate_requested = true;
    feed(tracker, panel, 0.1f, 0.25f, position);
    EXPECT_NE(log.text().find("warning Listener estimate rejected: declared level is outside the control range"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(panel.calibration_anchor, 96.0f);
    EXPECT_EQ(panel.calibration_state, CalibrationState::Default);
}

TEST(ListenerEstimate, NoCaptureMeansNoLevelAndResetRestoresTheDefault) {
    ControlPanelState panel = panel_without_sources();
    ProgramLevelTracker tracker;
    std::uint64_t position = 0;
    feed(tracker, panel, 0.1f, 1.0f, position);
    EXPECT_TRUE(panel.program_level);
    // A false first field means there is no capture. That clears the level and the estimate result
    // and sets the input state to Empty.
    update_listener_estimate(tracker, panel, {false, 0, 0.0f, {}, {}, 0.016f});
    EXPECT_EQ(panel.estimate_input_state, ProgramLevelStatus::Empty);
    EXPECT_FALSE(panel.program_level);
    EXPECT_FALSE(panel.estimate_result);
    panel.calibration_state = CalibrationState::StaleDeviceChanged;
    panel.calibration_anchor = 96.0f;
    panel.reset_calibration_requested = true;
    // A reset request is handled even without a capture: it is consumed, and the state goes back
    // to Default.
    update_listener_estimate(tracker, panel, {false, 0, 0.0f, {}, {}, 0.016f});
    EXPECT_FALSE(panel.reset_calibration_requested);
    EXPECT_EQ(panel.calibration_state, CalibrationState::Default);
}

}  // namespace
}  // namespace corvanite::app
