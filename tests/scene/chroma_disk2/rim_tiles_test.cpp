// The runs of rim tiles cover the target once, and every pixel whose centre lies in the
// rim's ring is in a run that meets it.

#include <gtest/gtest.h>

#include <cmath>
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

TEST(RimRing, ReachesTheSkinsDepthInsideTheRim) {
    const RimReach reach{0.6f, 0.01f, 0.2f};
    const RimRing ring = rim_ring(reach, 1280, 720);
    EXPECT_LE(ring.inner, 0.6 - 0.056 - 0.018);
    EXPECT_GE(ring.outer, 0.96 + 0.2);
    EXPECT_LT(ring.outer, 0.96 + 0.2 + 0.05);
}

}  // namespace
}  // namespace corvanite
