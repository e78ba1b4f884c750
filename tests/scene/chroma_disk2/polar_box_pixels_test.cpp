// The pixel rectangle of a polar box holds every pixel whose centre the box holds, and
// little more.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "scene/chroma_disk2/polar_box_pixels.hpp"

namespace corvanite {
namespace {

// One case for the suite: its name becomes the test's suffix through the lambda below, and the box
// is sampled at this target size in pixels.
struct BoxCase {
    std::string name;
    UniformVec4 box;  // first turn, turn length, least radius, greatest radius
    std::uint32_t width;
    std::uint32_t height;
};

// The pixel (column, row from the top) whose centre is nearest the disk point at `radius`
// and `turns`: the unit circle fits the smaller side, turn 0 at 12 o'clock, rising
// counter-clockwise.
std::array<double, 2> pixel_of(double radius, double turns, std::uint32_t width, std::uint32_t height) {
    // Half the smaller side, so radius 1 reaches the shorter edges: 320 × 180 gives 90 pixels.
    const double unit = 0.5 * double(std::min(width, height));
    // The angle in radians. Adding a quarter turn puts turn 0 straight up, and subtracting the
    // sine below turns rising rows upward into falling y. For example, turns 0 and radius 1 on 320
    // × 180 give (160, 0).
    const double a = 1.5707963267948966 + 6.283185307179586 * turns;
    return {0.5 * width + radius * std::cos(a) * unit, 0.5 * height - radius * std::sin(a) * unit};
}

// The test is closed on every side, so a point on the rectangle's right or bottom border counts as
// inside.
bool inside(const PixelRect& r, std::array<double, 2> px) {
    return px[0] >= double(r.x) && px[0] <= double(r.x + r.width) && px[1] >= double(r.y) &&
           px[1] <= double(r.y + r.height);
}

class PolarBoxPixels : public ::testing::TestWithParam<BoxCase> {};

TEST_P(PolarBoxPixels, HoldEveryPointOfTheBoxAndNotTheOppositeSide) {
    const BoxCase& c = GetParam();
    const auto rect = polar_box_pixels(c.box, c.width, c.height);
    ASSERT_TRUE(rect.has_value());
    EXPECT_LE(rect->x + rect->width, c.width);
    EXPECT_LE(rect->y + rect->height, c.height);
    for (int i = 0; i <= 40; ++i) {
        // The sweep is capped at one turn, since more angle covers no new points: AWholeTurn
        // samples turns 0.3 to 1.3.
        const double turns = c.box.x + std::min(double(c.box.y), 1.0) * i / 40.0;
        for (int j = 0; j <= 8; ++j) {
            // A pixel's radius is never negative.
            const double radius = std::max(c.box.z + (c.box.w - c.box.z) * j / 8.0, 0.0);
            EXPECT_TRUE(inside(*rect, pixel_of(radius, turns, c.width, c.height)))
                << "turns " << turns << ", radius " << radius;
        }
    }
    // Only a box shorter than half a turn leaves an opposite side free. Its middle angle plus half
    // a turn, at the greatest radius, must lie outside: 0.2 + 0.05 + 0.5 = 0.75 turns, which is 3
    // o'clock.
    if (c.box.y < 0.5f) {
        const double opposite = c.box.x + 0.5 * c.box.y + 0.5;
        EXPECT_FALSE(inside(*rect, pixel_of(c.box.w, opposite, c.width, c.height)));
    }
}

// ThroughTheCentre has a negative least radius, clamped to 0 in the loop, so the centre pixel must
// be held.
INSTANTIATE_TEST_SUITE_P(
    Boxes, PolarBoxPixels,
    ::testing::Values(BoxCase{"AroundTwelveOClockLandscape", {0.98f, 0.05f, 0.45f, 0.6f}, 320, 180},
                      BoxCase{"AcrossNineOClockPortrait", {0.2f, 0.1f, 0.3f, 0.5f}, 180, 320},
                      BoxCase{"ThroughTheCentre", {0.6f, 0.2f, -0.1f, 0.4f}, 200, 200},
                      BoxCase{"AWholeTurn", {0.3f, 2.0f, 0.5f, 0.7f}, 256, 144}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return info.param.name; });

// A negative turn length, and a target of zero size, must both give no rectangle.
TEST(PolarBoxPixels, ABoxOfNoAngleHoldsNoPixel) {
    EXPECT_FALSE(polar_box_pixels({0.0f, -1.0f, 0.0f, 0.0f}, 320, 180).has_value());
    EXPECT_FALSE(polar_box_pixels({0.0f, 0.1f, 0.3f, 0.5f}, 0, 0).has_value());
}

TEST(PolarBoxPixels, ASmallBoxGivesASmallRectangle) {
    const auto rect = polar_box_pixels({0.0f, 0.02f, 0.5f, 0.55f}, 1280, 720);
    ASSERT_TRUE(rect.has_value());
    // 1280 × 720 / 100 is 9216 pixels, under one percent of the target.
    EXPECT_LT(rect->width * rect->height, 1280u * 720u / 100u);
}

// Every case is checked in both orders, so the result must be symmetric. Rectangles that only
// share an edge share no pixel, and a rectangle of zero width overlaps nothing.
TEST(PixelOverlap, HoldsThePixelsOfBothRectanglesAndNoneWhenTheyOnlyTouch) {
    struct OverlapCase {
        PixelRect a;
        PixelRect b;
        std::optional<PixelRect> both;
    };
    // The first case overlaps on x 25 to 40 and y 20 to 30, which gives {25, 20, 15, 10}.
    const OverlapCase cases[] = {
        {{10, 20, 30, 40}, {25, 0, 64, 30}, PixelRect{25, 20, 15, 10}},
        {{0, 0, 640, 360}, {64, 128, 32, 8}, PixelRect{64, 128, 32, 8}},
        {{0, 0, 64, 64}, {64, 0, 64, 64}, std::nullopt},
        {{0, 0, 64, 64}, {0, 64, 64, 64}, std::nullopt},
        {{5, 5, 0, 10}, {0, 0, 64, 64}, std::nullopt},
    };
    for (const OverlapCase& c : cases) {
        for (const auto& [first, second] : {std::pair{c.a, c.b}, std::pair{c.b, c.a}}) {
            const auto both = pixel_overlap(first, second);
            ASSERT_EQ(both.has_value(), c.both.has_value()) << first.x << ", " << first.y;
            if (both) {
                EXPECT_EQ(both->x, c.both->x);
                EXPECT_EQ(both->y, c.both->y);
                EXPECT_EQ(both->width, c.both->width);
                EXPECT_EQ(both->height, c.both->height);
            }
        }
    }
}

}  // namespace
}  // namespace corvanite
