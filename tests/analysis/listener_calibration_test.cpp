/*
 * Exercises ProgramLevelTracker, which turns mean-square levels at sample positions into a
 * smoothed RMS with a usable-time count and a status, and VirtualSplAnchor::from_program_level,
 * which maps that RMS and a declared listening level to a full-scale sine SPL. Each update takes
 * an optional mean square, the sample position, the sample rate and the elapsed wall-clock
 * seconds, and the first update only records the position. Usable time comes from the sample
 * advance, capped per step, while elapsed time drives the stall timeout. Anchor inputs are checked
 * in a fixed order, and the first failure is reported.
 */
#include "analysis/listener_calibration.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "analysis/values/psychoacoustic_calibration.hpp"

namespace corvanite {
namespace {

constexpr float kRate = 48000.0f;
// 12000 samples at 48000 Hz is 0.25 s.
constexpr std::uint64_t kQuarterSecond = 12000;

TEST(ProgramLevelTracker, FirstUpdateOnlyInitialises) {
    ProgramLevelTracker tracker;
    const auto estimate = tracker.update(0.25f, 4800, kRate, 0.016f);
    EXPECT_FALSE(estimate.rms.has_value());
    EXPECT_EQ(estimate.usable_seconds, 0.0f);
    EXPECT_EQ(estimate.status, ProgramLevelStatus::Empty);
    EXPECT_EQ(tracker.last_position(), 4800u);
}

// Twelve 0.25 s steps reach 3 s, where Warming turns to Ready, and the RMS is sqrt(0.01) = 0.1.
TEST(ProgramLevelTracker, TwelveQuarterSecondsMakeItReady) {
    ProgramLevelTracker tracker;
    std::uint64_t position = 0;
    tracker.update(0.01f, position, kRate, 0.0f);
    for (int i = 1; i <= 12; ++i) {
        position += kQuarterSecond;
        const auto estimate = tracker.update(0.01f, position, kRate, 0.25f);
        ASSERT_TRUE(estimate.rms.has_value());
        EXPECT_NEAR(*estimate.rms, 0.1f, 1e-6f);
        EXPECT_EQ(estimate.usable_seconds, 0.25f * static_cast<float>(i));
        EXPECT_EQ(estimate.status, i < 12 ? ProgramLevelStatus::Warming : ProgramLevelStatus::Ready) << i;
    }
    position += kQuarterSecond;
    // Usable time stays at 3.0 instead of growing to 3.25.
    EXPECT_EQ(tracker.update(0.01f, position, kRate, 0.25f).usable_seconds, 3.0f);
}

// A one-sample advance counts 1/48000 s whatever the 5 s elapsed value says, and a 480000-sample
// jump, 10 s, counts as only 0.25 s.
TEST(ProgramLevelTracker, StepComesFromTheSamplesNotTheClock) {
    ProgramLevelTracker one_sample;
    one_sample.update(0.01f, 100, kRate, 0.0f);
    EXPECT_EQ(one_sample.update(0.01f, 101, kRate, 5.0f).usable_seconds, static_cast<float>(1.0 / 48000.0));

    ProgramLevelTracker ten_seconds;
    ten_seconds.update(0.01f, 0, kRate, 0.0f);
    const auto estimate = ten_seconds.update(0.01f, 480000, kRate, 0.001f);
    EXPECT_EQ(estimate.usable_seconds, 0.25f);
    EXPECT_EQ(estimate.status, ProgramLevelStatus::Warming);
}

TEST(ProgramLevelTracker, EstimateFollowsWithAThreeSecondTimeConstant) {
    ProgramLevelTracker tracker;
    std::uint64_t position = 0;
    // A missing level on the first call still sets the starting position.
    tracker.update(std::nullopt, position, kRate, 0.0f);
    position += kQuarterSecond;
    tracker.update(1e-4f, position, kRate, 0.25f);  // first estimate: the mean square itself
    for (int i = 0; i < 12; ++i) {                   // 3 s at 1e-2
        position += kQuarterSecond;
        tracker.update(1e-2f, position, kRate, 0.25f);
    }
    // After one time constant the estimate has covered 1 - 1/e of the step.
    const float expected = 1e-4f + (1e-2f - 1e-4f) * (1.0f - std::exp(-1.0f));
    EXPECT_NEAR(*tracker.smoothed_mean_square(), expected, 1e-5f);
}

// Calls at an unchanged position are a stall: 4 × 0.1 = 0.4 s of elapsed time keeps the old
// estimate, and the fifth 0.1 s reaches 0.5 s and drops it.
TEST(ProgramLevelTracker, StallKeepsTheEstimateForHalfASecond) {
    ProgramLevelTracker tracker;
    tracker.update(0.01f, 0, kRate, 0.0f);
    tracker.update(0.01f, kQuarterSecond, kRate, 0.25f);
    for (int i = 0; i < 4; ++i) {
        const auto estimate = tracker.update(0.04f, kQuarterSecond, kRate, 0.1f);
        ASSERT_TRUE(estimate.rms.has_value()) << i;
        EXPECT_NEAR(*estimate.rms, 0.1f, 1e-6f);  // the new mean square is ignored while stalled
        EXPECT_EQ(estimate.status, ProgramLevelStatus::Warming);
    }
    // Non-finite and negative elapsed times add nothing.
    for (const float elapsed : {std::numeric_limits<float>::quiet_NaN(), -1.0f, std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(tracker.update(0.01f, kQuarterSecond, kRate, elapsed).status, ProgramLevelStatus::Warming);
    }
    const auto stalled = tracker.update(0.01f, kQuarterSecond, kRate, 0.1f);  // reaches 0.5 s
    EXPECT_FALSE(stalled.rms.has_value());
    EXPECT_EQ(stalled.usable_seconds, 0.0f);
    EXPECT_EQ(stalled.status, ProgramLevelStatus::Empty);
    // New audio starts a fresh estimate.
    const auto fresh = tracker.update(0.01f, 2 * kQuarterSecond, kRate, 0.25f);
    EXPECT_EQ(fresh.status, ProgramLevelStatus::Warming);
    EXPECT_EQ(fresh.usable_seconds, 0.25f);
}

// A mean square of 1e-13 reads as no signal while 1e-12 still counts, so the silence threshold
// lies between them. Non-finite levels also give NoSignal and a missing level gives Empty, and
// each of these discards the smoothed estimate.
TEST(ProgramLevelTracker, SilenceAndMissingLevelsDiscardTheEstimate) {
    struct Case {
        std::optional<float> mean_square;
        ProgramLevelStatus status;
    };
    for (const Case c : {Case{1e-13f, ProgramLevelStatus::NoSignal},
                         Case{std::numeric_limits<float>::quiet_NaN(), ProgramLevelStatus::NoSignal},
                         Case{std::numeric_limits<float>::infinity(), ProgramLevelStatus::NoSignal},
                         Case{std::nullopt, ProgramLevelStatus::Empty}, Case{1e-12f, ProgramLevelStatus::Warming}}) {
        ProgramLevelTracker tracker;
        tracker.update(0.01f, 0, kRate, 0.0f);
        tracker.update(0.01f, kQuarterSecond, kRate, 0.25f);
        const auto estimate = tracker.update(c.mean_square, 2 * kQuarterSecond, kRate, 0.25f);
        EXPECT_EQ(estimate.status, c.status);
        EXPECT_EQ(estimate.rms.has_value(), c.status == ProgramLevelStatus::Warming);
        // Only the surviving Warming case keeps its time, 0.25 + 0.25 = 0.5 s.
        EXPECT_EQ(estimate.usable_seconds, c.status == ProgramLevelStatus::Warming ? 0.5f : 0.0f);
        EXPECT_EQ(tracker.smoothed_mean_square().has_value(), c.status == ProgramLevelStatus::Warming);
    }
}

// Each invalid rate resets the tracker to Empty but still records the new position.
TEST(ProgramLevelTracker, BackwardsPositionOrInvalidRateRestarts) {
    for (const float rate : {std::numeric_limits<float>::quiet_NaN(), 0.0f, -0.0f, -48000.0f,
                             std::numeric_limits<float>::infinity()}) {
        ProgramLevelTracker tracker;
        tracker.update(0.01f, 0, kRate, 0.0f);
        tracker.update(0.01f, kQuarterSecond, kRate, 0.25f);
        const auto estimate = tracker.update(0.01f, 2 * kQuarterSecond, rate, 0.25f);
        EXPECT_EQ(estimate.status, ProgramLevelStatus::Empty);
        EXPECT_FALSE(estimate.rms.has_value());
        EXPECT_EQ(tracker.last_position(), 2 * kQuarterSecond);
    }
    ProgramLevelTracker tracker;
    tracker.update(0.01f, 0, kRate, 0.0f);
    tracker.update(0.01f, 2 * kQuarterSecond, kRate, 0.25f);
    // Position 100 lies behind 24000, so the tracker restarts as Empty from 100.
    EXPECT_EQ(tracker.update(0.01f, 100, kRate, 0.25f).status, ProgramLevelStatus::Empty);
    EXPECT_EQ(tracker.last_position(), 100u);
    // A positive subnormal rate is valid; its step overflows f32 and so counts as 0.
    const auto subnormal = tracker.update(0.01f, 200, std::numeric_limits<float>::denorm_min(), 0.25f);
    EXPECT_EQ(subnormal.status, ProgramLevelStatus::Warming);
    // The step is 100 samples / denorm_min, which exceeds the largest float, so no time is added,
    // yet an estimate starts.
    EXPECT_EQ(subnormal.usable_seconds, 0.0f);
    EXPECT_TRUE(subnormal.rms.has_value());
}

// 0.1 RMS is −20 dBFS, so a 75 dB program puts a full-scale RMS of 1 at 95 dB. A full-scale sine
// has RMS 1/√2, 3.0103 dB lower, which gives 91.9897, and both range ends, 25 and 100, are
// accepted.
TEST(VirtualSplAnchor, DerivesTheFullScaleSineLevel) {
    const auto anchor = VirtualSplAnchor::from_program_level(0.1f, 75.0f);
    ASSERT_TRUE(anchor.has_value());
    EXPECT_NEAR(anchor->full_scale_sine_spl, 91.9897f, 1e-4f);
    // With that calibration the program reads as the declared level again.
    const PsychoacousticCalibration calibration{-20.0f, 120.0f, anchor->full_scale_sine_spl};
    EXPECT_NEAR(calibration.level_db_spl(0.1f), 75.0f, 1e-4f);
    EXPECT_TRUE(VirtualSplAnchor::from_program_level(0.1f, 25.0f).has_value());
    EXPECT_TRUE(VirtualSplAnchor::from_program_level(0.1f, 100.0f).has_value());
}

// Checks run in this order: program finiteness, then signal size, then declared finiteness, then
// declared range. For example NaN for both reports the program level, and 1e-7 with a NaN declared
// level reports no signal; 1e-7 is refused while 1e-6 passes.
TEST(VirtualSplAnchor, RefusesUnusableInputsInOrder) {
    struct Case {
        float rms;
        float declared;
        VirtualSplAnchorError::Kind kind;
        const char* message;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case c : {
             Case{nan, nan, VirtualSplAnchorError::ProgramLevelNotFinite, "program level is not finite"},
             Case{inf, 75.0f, VirtualSplAnchorError::ProgramLevelNotFinite, "program level is not finite"},
             Case{1e-7f, 75.0f, VirtualSplAnchorError::NoUsableProgramSignal, "no usable program signal"},
             Case{1e-7f, nan, VirtualSplAnchorError::NoUsableProgramSignal, "no usable program signal"},
             Case{0.1f, inf, VirtualSplAnchorError::DeclaredLevelNotFinite, "declared level is not finite"},
             Case{0.1f, 24.9f, VirtualSplAnchorError::DeclaredLevelOutOfRange,
                  "declared level is outside the control range"},
             Case{0.1f, 100.1f, VirtualSplAnchorError::DeclaredLevelOutOfRange,
                  "declared level is outside the control range"},
         }) {
        const auto anchor = VirtualSplAnchor::from_program_level(c.rms, c.declared);
        ASSERT_FALSE(anchor.has_value()) << c.message;
        EXPECT_EQ(anchor.error().kind, c.kind);
        EXPECT_EQ(anchor.error().message(), c.message);
    }
    EXPECT_TRUE(VirtualSplAnchor::from_program_level(1e-6f, 75.0f).has_value());
}

// Far above full scale the derived calibration's linear scales overflow.
TEST(VirtualSplAnchor, ReportsAnInvalidResultingCalibration) {
    const auto anchor = VirtualSplAnchor::from_program_level(1e38f, 75.0f);
    ASSERT_FALSE(anchor.has_value());
    EXPECT_EQ(anchor.error().kind, VirtualSplAnchorError::InvalidAnchor);
    // The message is a fixed prefix followed by the calibration's own reason.
    EXPECT_EQ(anchor.error().message(),
              "resulting anchor is invalid: calibration produces an invalid model-reference linear scale");
}

}  // namespace
}  // namespace corvanite
