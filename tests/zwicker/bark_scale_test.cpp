#include <cmath>

#include <gtest/gtest.h>

#include "zwicker/bark_scale.hpp"

namespace corvanite {
namespace {

// z(f) = 13 atan(0.00076 f) + 3.5 atan((f / 7500)^2), written out here.
double bark_of(double f) { return 13.0 * std::atan(0.00076 * f) + 3.5 * std::atan((f / 7500.0) * (f / 7500.0)); }

TEST(BarkScale, HzFromBarkInvertsTheBarkScale) {
    for (double f : {50.0, 440.0, 1000.0, 4000.0, 13068.0, 15000.0}) {
        EXPECT_NEAR(hz_from_bark(static_cast<float>(bark_of(f))), f, f * 1e-4) << f;
    }
    EXPECT_NEAR(hz_from_bark(0.0f), 0.0f, 1e-3f);
    // Beyond the top of the searched range the answer stays at its edge.
    EXPECT_NEAR(hz_from_bark(40.0f), 24000.0f, 1e-2f);
}

}  // namespace
}  // namespace corvanite
