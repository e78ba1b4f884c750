#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analysis/values/psychoacoustic_calibration.hpp"
#include "core/contract.hpp"

namespace corvanite {
namespace {

TEST(PsychoacousticCalibration, FiveErrorsInOrder) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        PsychoacousticCalibration calibration;
        const char* expected;
    };
    const Case cases[] = {
        {{-20.0f, 120.0f, 96.0f}, nullptr},
        {{50.0f, 50.0f, 96.0f}, nullptr},
        {{60.0f, 50.0f, 96.0f}, "SPL clamp lower bound must not exceed the upper bound"},
        {{60.0f, 50.0f, inf}, "full-scale sine SPL must be finite"},
        {{nan, 50.0f, nan}, "full-scale sine SPL must be finite"},
        {{nan, 50.0f, 96.0f}, "SPL clamp bounds must be finite"},
        {{-20.0f, inf, 96.0f}, "SPL clamp bounds must be finite"},
        // 10^((-20 - 1e6)/20) underflows to 0 in f32.
        {{-20.0f, 120.0f, 1.0e6f}, "calibration produces an invalid model-reference linear scale"},
        // Clamp bounds far above full scale overflow the linear scale.
        {{-20.0f, 1000.0f, 96.0f}, "calibration produces an invalid model-reference linear scale"},
    };
    for (const auto& c : cases) {
        const auto got = c.calibration.validate();
        if (c.expected == nullptr) {
            EXPECT_FALSE(got.has_value()) << *got;
        } else {
            ASSERT_TRUE(got.has_value()) << c.expected;
            EXPECT_EQ(*got, c.expected);
        }
    }
}

TEST(PsychoacousticCalibration, LinearScaleCheckGuardsThePascalScale) {
    // The linear-scale check (levels -20 and 120 among them) bounds a usable anchor to
    // about -653 ... +750 dB, where the pascal scale 10^(L/20) * 2.83e-5 is always a normal
    // f64: every anchor that would break the pascal scale fails the fourth check first.
    std::size_t usable = 0;
    for (float anchor = -5000.0f; anchor <= 5000.0f; anchor += 0.25f) {
        const PsychoacousticCalibration c{-20.0f, 120.0f, anchor};
        const auto problem = c.validate();
        if (!problem) {
            ++usable;
            EXPECT_GT(anchor, -660.0f);
            EXPECT_LT(anchor, 760.0f);
            continue;
        }
        EXPECT_EQ(*problem, "calibration produces an invalid model-reference linear scale") << anchor;
    }
    EXPECT_GT(usable, 4 * 1300u);
    const PsychoacousticCalibration edge{-20.0f, 120.0f, 700.0f};
    EXPECT_FALSE(edge.validate().has_value());
}

TEST(PsychoacousticCalibration, LevelDbSpl) {
    const PsychoacousticCalibration c;
    EXPECT_FLOAT_EQ(c.level_db_spl(0.0f), -20.0f);
    EXPECT_FLOAT_EQ(c.level_db_spl(std::nanf("")), -20.0f);
    EXPECT_NEAR(c.level_db_spl(1.0f / std::sqrt(2.0f)), 96.0f, 1e-4f);
    EXPECT_FLOAT_EQ(c.level_db_spl(100.0f), 120.0f);
    const PsychoacousticCalibration reversed{60.0f, 50.0f, 96.0f};
    EXPECT_THROW(reversed.level_db_spl(0.5f), ContractStop);
}

}  // namespace
}  // namespace corvanite
