// The program's renderer (GraphicsState behind the shell's Renderer) on a real window under
// Xvfb: control panel values that the GUI frame changes apply in that same frame.

#include <gtest/gtest.h>

#include "app/graphics_renderer.hpp"
#include "app/panel/control_panel_state.hpp"
#include "support/test_scene.hpp"
#include "support/x11_window.hpp"

namespace corvanite::app {
namespace {

// An SDL window as the renderer sees it; only the SDL handle is asked for.
struct TestWindow final : AppWindow {
    explicit TestWindow(SDL_Window* w) : window(w) {}
    SDL_Window* sdl() const override { return window; }
    std::uint32_t inner_width() const override { return 64; }
    std::uint32_t inner_height() const override { return 48; }
    platform::WindowPosition outer_position() const override { return {}; }
    bool is_maximized() const override { return false; }
    bool is_minimized() const override { return false; }
    bool is_fullscreen() const override { return false; }
    void set_fullscreen(bool) override {}
    void set_title(const std::string&) override {}
    Result<void> set_icon(const platform::IconImage&) override { return {}; }
    void show_restored_focused() override {}
    std::optional<int> current_display_refresh() const override { return std::nullopt; }
    SDL_Window* window;
};

TEST(GraphicsRenderer, PhosphorControlsChangedInTheGuiFrameApplyInThatFrame) {
    ASSERT_TRUE(testing::sdl_video_ready()) << SDL_GetError();
    SDL_Window* sdl = SDL_CreateWindow("corvanite renderer test", 0, 0, 64, 48, SDL_WINDOW_OPENGL);
    ASSERT_NE(sdl, nullptr) << SDL_GetError();
    TestWindow window(sdl);
    testing::TestScenes scenes;
    {
        auto made = graphics_renderer_factory()(window, scenes.manager->merged_requests());
        ASSERT_TRUE(made.has_value()) << made.error().chain();
        std::unique_ptr<Renderer> renderer = std::move(*made);
        ASSERT_TRUE(renderer->create_scene_resources(*scenes.manager).has_value());

        ControlPanelState panel;
        panel.global.screen_phosphor_enabled = true;
        panel.global.screen_phosphor_strength = 1.0f;
        panel.global.screen_phosphor_decay_ms = 2000.0f;
        panel.global.screen_phosphor_bloom = 0.0f;
        panel.global.screen_phosphor_bleed = 0.0f;
        SceneFrame frame;
        frame.delta_time = 1.0f / 60.0f;
        frame.window_size = {64.0f, 48.0f};
        const auto render = [&](std::function<void()> in_gui_frame) {
            RenderInputs inputs{*scenes.manager, panel, true, frame, &scenes.views,
                                [&](const OverlayStatus*) { in_gui_frame(); }};
            ASSERT_TRUE(renderer->render(inputs).has_value());
        };

        scenes.scene->background = {1.0f, 1.0f, 1.0f, 1.0f};
        scenes.scene->mark = {1.0f, 1.0f, 1.0f, 1.0f};
        render([] {});
        render([] {});
        testing::expect_near_rgba(testing::x11_window_pixel(sdl, 40, 30), {255, 255, 255, 255}, 0);

        // A black frame in which the GUI turns the phosphor off: no afterglow of the white.
        scenes.scene->background = {0.0f, 0.0f, 0.0f, 1.0f};
        scenes.scene->mark = {0.0f, 0.0f, 0.0f, 1.0f};
        render([&] { panel.global.screen_phosphor_enabled = false; });
        testing::expect_near_rgba(testing::x11_window_pixel(sdl, 40, 30), {0, 0, 0, 255}, 0);

        // The phosphor back on over a white frame, then a black frame in which the GUI
        // shortens the decay to its 15 ms floor: the white fades within that frame's decay.
        panel.global.screen_phosphor_enabled = true;
        scenes.scene->background = {1.0f, 1.0f, 1.0f, 1.0f};
        scenes.scene->mark = {1.0f, 1.0f, 1.0f, 1.0f};
        render([] {});
        scenes.scene->background = {0.0f, 0.0f, 0.0f, 1.0f};
        scenes.scene->mark = {0.0f, 0.0f, 0.0f, 1.0f};
        render([&] { panel.global.screen_phosphor_decay_ms = 15.0f; });
        // exp(-16.7 / 15) = 0.33 linear is about 155 in sRGB; 2000 ms would leave 254.
        const int shown = testing::x11_window_pixel(sdl, 40, 30)[0];
        EXPECT_LT(shown, 170);
        EXPECT_GT(shown, 140);
        scenes.manager.reset();  // scene GPU objects go before the renderer's context
    }
    SDL_DestroyWindow(sdl);
}

}  // namespace
}  // namespace corvanite::app
