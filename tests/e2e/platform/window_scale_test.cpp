// Real SDL windows on the test display with an injected display scale: the window system
// takes screen coordinates, the program speaks physical pixels.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window.hpp"

namespace corvanite::platform {
namespace {

class WindowScale : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no display";
        }
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        video_ = true;
    }
    void TearDown() override {
        if (video_) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
    static ScaleSource fixed(float factor) {
        return [factor](SDL_Window*) { return ScreenScale{factor}; };
    }
    bool video_ = false;
};

// A saved 1600x900 at (200, 100) opens as 1600x900 physical pixels at 1x and at 2x, and reads
// back as saved (what the window state stores next).
TEST_F(WindowScale, ASavedSizeOpensAsThatManyPhysicalPixels) {
    struct Case {
        float factor;
        int screen_w, screen_h;  // what SDL is asked for
        int screen_x, screen_y;
    };
    const Case cases[] = {{1.0f, 1600, 900, 200, 100}, {2.0f, 800, 450, 100, 50}};
    for (const Case& c : cases) {
        WindowAttributes a;
        a.title = "scale";
        a.width = 1600;
        a.height = 900;
        a.visible = false;
        a.position = WindowPosition{200, 100};
        auto window = Window::create(a, fixed(c.factor));
        ASSERT_TRUE(window.has_value()) << window.error().message();
        int w = 0, h = 0, x = 0, y = 0;
        SDL_GetWindowSize((*window)->sdl(), &w, &h);
        SDL_GetWindowPosition((*window)->sdl(), &x, &y);
        EXPECT_EQ(w, c.screen_w) << c.factor;
        EXPECT_EQ(h, c.screen_h) << c.factor;
        EXPECT_EQ(x, c.screen_x) << c.factor;  // no window manager: no decorations
        EXPECT_EQ(y, c.screen_y) << c.factor;
        EXPECT_EQ((*window)->inner_width(), 1600u) << c.factor;
        EXPECT_EQ((*window)->inner_height(), 900u) << c.factor;
        EXPECT_EQ((*window)->outer_position(), (WindowPosition{200, 100})) << c.factor;
    }
}

// The placement check compares physical sizes with physical monitor bounds: the test display
// (1920x1080 screen coordinates) is 3840x2160 pixels at 2x, so a window saved at (3000, 1500)
// is on it there and off it at 1x.
TEST_F(WindowScale, MonitorsAreMeasuredInPhysicalPixels) {
    const std::vector<MonitorRect> one = collect_monitor_rects(ScreenScale{1.0f});
    const std::vector<MonitorRect> two = collect_monitor_rects(ScreenScale{2.0f});
    ASSERT_FALSE(one.empty());
    ASSERT_EQ(one.size(), two.size());
    EXPECT_EQ(two[0], (MonitorRect{one[0].x * 2, one[0].y * 2, one[0].width * 2, one[0].height * 2}));
    if (one[0] != MonitorRect{0, 0, 1920, 1080}) {
        GTEST_SKIP() << "the display is not the test display of 1920x1080";
    }
    EXPECT_FALSE(saved_position_visible({3000, 1500}, 1600, 900, one));
    EXPECT_TRUE(saved_position_visible({3000, 1500}, 1600, 900, two));
}

// On this display SDL does not scale: the real scale source reads 1, with and without a window.
TEST_F(WindowScale, TheTestDisplayDoesNotScale) {
    EXPECT_EQ(system_scale(nullptr), ScreenScale{1.0f});
    WindowAttributes a;
    a.visible = false;
    auto window = Window::create(a);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(system_scale((*window)->sdl()), ScreenScale{1.0f});
    EXPECT_EQ((*window)->inner_width(), 1280u);
}

}  // namespace
}  // namespace corvanite::platform
