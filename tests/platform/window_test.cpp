#include "platform/window.hpp"

#include <gtest/gtest.h>

namespace corvanite::platform {
namespace {

TEST(SavedPosition, NeedsAnOverlapOfSixtyFourPixelsOrTheWholeWindow) {
    const std::vector<MonitorRect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    struct Case {
        WindowPosition at;
        std::uint32_t width, height;
        bool visible;
    };
    const Case cases[] = {
        {{100, 100}, 1280, 720, true},
        {{1920 - 64, 100}, 1280, 720, true},        // 64 px on the first, more on the second
        {{-1280 + 63, 100}, 1280, 720, false},      // 63 px wide on the first
        {{-1280 + 64, 100}, 1280, 720, true},
        {{100, 1080 - 63}, 1280, 720, false},       // 63 px high
        {{3200 - 40 + 1, 10}, 40, 40, false},       // a narrow window needs its whole width
        {{3200 - 40, 10}, 40, 40, true},
        {{100000, 100000}, 1280, 720, false},
        {{2147483647, -2147483647 - 1}, 16384, 16384, false},  // no overflow
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saved_position_visible(c.at, c.width, c.height, monitors), c.visible)
            << c.at.x << "," << c.at.y << " " << c.width << "x" << c.height;
    }
    EXPECT_FALSE(saved_position_visible({0, 0}, 1280, 720, {}));
}

TEST(RefreshRate, OneHertzOrLessMeansSixty) {
    EXPECT_EQ(refresh_rate_from_mode_hz(0), 60.0f);
    EXPECT_EQ(refresh_rate_from_mode_hz(1), 60.0f);
    EXPECT_EQ(refresh_rate_from_mode_hz(-3), 60.0f);
    EXPECT_EQ(refresh_rate_from_mode_hz(2), 2.0f);
    EXPECT_EQ(refresh_rate_from_mode_hz(144), 144.0f);
}

TEST(Icon, RingOfHuesAroundADarkDiskTransparentOutside) {
    for (std::uint32_t size : {16u, 32u, 256u}) {
        const IconImage icon = draw_icon(size);
        ASSERT_EQ(icon.rgba.size(), std::size_t{size} * size * 4);
        const auto px = [&](std::uint32_t x, std::uint32_t y) { return &icon.rgba[(std::size_t{y} * size + x) * 4]; };
        EXPECT_EQ(px(0, 0)[3], 0) << size;  // corner: outside the disk
        EXPECT_EQ(px(size - 1, size - 1)[3], 0) << size;
        EXPECT_EQ(px(size / 2, size / 2)[3], 255) << size;  // core: opaque and bright
        EXPECT_GT(px(size / 2, size / 2)[0], 200) << size;
        // The top of the ring (C) and the side (a different pitch class) differ in colour.
        const std::uint8_t* top = px(size / 2, size / 16 + 1);
        const std::uint8_t* right = px(size - size / 16 - 2, size / 2);
        EXPECT_EQ(top[3], 255) << size;
        EXPECT_NE(std::vector<int>(top, top + 3), std::vector<int>(right, right + 3)) << size;
    }
}

}  // namespace
}  // namespace corvanite::platform
