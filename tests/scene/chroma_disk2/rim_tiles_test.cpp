// The runs of rim tiles cover the target once, and every pixel whose centre lies in the
// rim's ring is in a run that meets it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "scene/chroma_disk2/rim_tiles.hpp"

namespace corvanite {
namespace {

struct TileCase {
    std::uint32_t width;
    std::uint32_t height;
    RimRing ring;
};

class RimTileRuns : public ::testing::TestWithParam<TileCase> {};

TEST_P(RimTileRuns, CoverTheTargetOnceAndHoldTheRingInRunsThatMeetIt) {
    const TileCase& c = GetParam();
    std::vector<int> covered(std::size_t(c.width) * c.height, 0);
    std::vector<bool> meets(covered.size(), false);
    int runs_missing = 0;
    for_each_rim_tile_run(c.width, c.height, c.ring, [&](const PixelRect& r, bool meets_ring) {
        runs_missing += meets_ring ? 0 : 1;
        for (std::uint32_t row = r.y; row < r.y + r.height; ++row) {
            for (std::uint32_t column = r.x; column < r.x + r.width; ++column) {
                covered[std::size_t(row) * c.width + column] += 1;
                meets[std::size_t(row) * c.width + column] = meets_ring;
            }
        }
    });
    EXPECT_GT(runs_missing, 0);
    const DiskMapping map(c.width, c.height);
    for (std::uint32_t row = 0; row < c.height; ++row) {
        for (std::uint32_t column = 0; column < c.width; ++column) {
            const std::size_t i = std::size_t(row) * c.width + column;
            ASSERT_EQ(covered[i], 1) << column << ", " << row;
            const double radius = std::hypot(map.x_at(column + 0.5), map.y_at(row + 0.5));
            if (radius >= c.ring.inner && radius <= c.ring.outer) {
                ASSERT_TRUE(meets[i]) << column << ", " << row;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, RimTileRuns,
                         ::testing::Values(TileCase{640, 360, {0.4, 1.1}}, TileCase{300, 500, {0.5, 0.7}},
                                           TileCase{1280, 720, {0.35, 1.3}}));

TEST(RimRing, ReachesTheSkinsDepthInsideTheRimAndTheEventsOutsideTheGreatestRim) {
    for (float greatest : {0.96f, 0.7f}) {
        const RimReach reach{0.6f, 0.01f, 0.2f, greatest};
        const RimRing ring = rim_ring(reach, 1280, 720);
        EXPECT_LE(ring.inner, 0.6 - 0.056 - 0.018);
        EXPECT_GE(ring.outer, greatest + 0.2);
        EXPECT_LT(ring.outer, greatest + 0.2 + 0.05);
    }
}

// The greatest of a bin's energy cubic over [0, 1] against a fine scan, for cubics with
// their peak at an end, inside the bin (a Catmull-Rom overshoot), with a flat top, as a
// parabola or a line, and negative throughout (the shader clamps the energy at 0).
TEST(FoldCurveGreatest, MatchesAScanOfTheCubic) {
    const UniformVec4 curves[] = {
        {0.2f, 0.5f, -0.1f, 0.05f}, {0.3f, 1.2f, -2.1f, 0.9f},  {1.0f, 0.0f, -3.0f, 2.0f},
        {0.1f, 0.8f, -0.8f, 0.0f},  {0.4f, -0.3f, 0.0f, 0.0f},  {-0.5f, -0.1f, 0.0f, -0.2f},
        {0.0f, 0.0f, 0.0f, 0.0f},   {0.05f, -0.6f, 1.8f, -1.1f},
    };
    for (const UniformVec4& c : curves) {
        double scanned = 0.0;
        for (int k = 0; k <= 100000; ++k) {
            const double t = k / 100000.0;
            scanned = std::max(scanned, double(c.x) + t * (double(c.y) + t * (double(c.z) + t * double(c.w))));
        }
        const double greatest = fold_curve_greatest(c);
        EXPECT_GE(greatest, scanned - 1e-12) << c.x << " " << c.y << " " << c.z << " " << c.w;
        EXPECT_LE(greatest, scanned + 1e-9) << c.x << " " << c.y << " " << c.z << " " << c.w;
    }
    EXPECT_TRUE(std::isnan(fold_curve_greatest({0.1f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f})));
}

// The greatest rim holds every rim radius the shader draws: r1 = clamp(base + 0.84 drive, r0,
// 0.96) at the fold energy of every position of every bin (in floats, as the shader), stays
// 0.96 at most, and falls back to 0.96 when the table holds a value that is not finite.
TEST(RimGreatest, HoldsTheContourAtEveryAngle) {
    AngleTable table{};
    for (std::size_t b = 0; b < kFoldBins; ++b) {
        const float e = 0.3f + 0.25f * std::sin(0.37f * float(b));
        table.fold_curve[b] = {e, 0.9f * std::cos(float(b)), -1.4f, 0.6f};
    }
    for (float gain : {0.5f, 2.0f, 40.0f}) {
        SceneUniforms u{};
        u.geom = {0.18f, 0.34f, 0.01f, 0.0f};
        u.style.z = gain;
        const float greatest = rim_greatest(u, table);
        EXPECT_LE(greatest, 0.96f);
        float drawn = 0.0f;
        for (std::size_t b = 0; b < kFoldBins; ++b) {
            const UniformVec4& c = table.fold_curve[b];
            for (int k = 0; k <= 200; ++k) {
                const float t = float(k) / 200.0f;
                const float energy = std::max(c.x + t * (c.y + t * (c.z + t * c.w)), 0.0f);
                const float drive = 1.0f - std::exp(-energy * gain);
                const float base = std::max(u.geom.y, u.geom.x + 0.02f);
                drawn = std::max(drawn, std::min(std::max(base + 0.84f * drive, u.geom.x), 0.96f));
            }
        }
        EXPECT_GE(greatest, drawn) << gain;
        EXPECT_LT(greatest, std::min(drawn + 0.01f, 0.96f) + 1e-6f) << gain;
    }
    SceneUniforms u{};
    u.geom = {0.18f, 0.34f, 0.01f, 0.0f};
    u.style.z = 2.0f;
    table.fold_curve[7].z = std::numeric_limits<float>::infinity();
    EXPECT_EQ(rim_greatest(u, table), 0.96f);
}

}  // namespace
}  // namespace corvanite
