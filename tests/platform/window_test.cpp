#include "platform/window.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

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

// The saved physical size gives back the same physical size after a round trip through
// screen coordinates at whole scales; at a fractional one the nearest size the scale allows,
// which then stays from one start to the next.
TEST(ScreenScale, PhysicalSizesSurviveTheRoundTrip) {
    struct Case {
        float factor;
        std::uint32_t saved;
        int screen;
        std::uint32_t opened;
    };
    const Case cases[] = {
        {1.0f, 1600, 1600, 1600}, {2.0f, 1600, 800, 1600}, {2.0f, 900, 450, 900}, {3.0f, 900, 300, 900},
        {1.5f, 1600, 1067, 1601},  // no whole size gives 1600 at 1.5x
        {1.5f, 1601, 1067, 1601},  // ... and the size saved then opens as it is
        {2.0f, 1601, 801, 1602},   // an odd size at 2x
        {1.25f, 900, 720, 900},
        {2.0f, 1, 1, 2},           // never less than one coordinate
        {0.0f, 1600, 1600, 1600},  // a scale that cannot be read counts as 1
    };
    for (const Case& c : cases) {
        const ScreenScale scale{c.factor};
        EXPECT_EQ(screen_length(c.saved, scale), c.screen) << c.factor << "x " << c.saved;
        EXPECT_EQ(physical_length(c.screen, scale), c.opened) << c.factor << "x " << c.saved;
        EXPECT_EQ(physical_length(screen_length(c.opened, scale), scale), c.opened) << "stable: " << c.factor;
    }
    const std::pair<int, std::int32_t> coordinates[] = {{100, 200}, {-960, -1920}, {0, 0}};
    for (const auto& [screen, physical] : coordinates) {
        EXPECT_EQ(physical_coordinate(screen, ScreenScale{2.0f}), physical);
        EXPECT_EQ(screen_coordinate(physical, ScreenScale{2.0f}), screen);
    }
    EXPECT_EQ(physical_length(std::numeric_limits<int>::max(), ScreenScale{4.0f}), 4294967295u);  // saturates
    EXPECT_EQ(physical_coordinate(std::numeric_limits<int>::min(), ScreenScale{2.0f}),
              std::numeric_limits<std::int32_t>::min());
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
