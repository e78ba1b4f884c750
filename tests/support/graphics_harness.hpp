/*
 * GraphicsHarness opens an SDL OpenGL window, builds a GraphicsState on it, copies every present
 * into `presented` and creates the test scene's GPU resources. render() advances the frame clock
 * and hands the scene views, manager, phosphor settings and an overlay callback to
 * GraphicsState::render. The callback records how often it ran and the last status text. The
 * destructor fails the test if the GL error count grew after creation. It then frees the scene
 * manager, the renderer and the window, in that order.
 */
#pragma once
// The real renderer on a small window under Xvfb with the test scene: renders chosen
// frames and reads what the window shows. Fails the test on any GL error.

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include "graphics/graphics_state.hpp"
#include "support/gpu_harness.hpp"
#include "support/test_scene.hpp"

namespace corvanite::testing {

class GraphicsHarness {
public:
    GraphicsHarness(int width, int height, const SceneRequirements& merged = {}, const GraphicsOptions& options = {},
                    Uint32 extra_flags = 0) {
        EXPECT_TRUE(sdl_video_ready()) << SDL_GetError();
        window = SDL_CreateWindow("corvanite renderer test", 0, 0, width, height, SDL_WINDOW_OPENGL | extra_flags);
        EXPECT_NE(window, nullptr) << SDL_GetError();
        auto created = GraphicsState::create(window, merged, options);
        // On failure the error is kept and `graphics` stays null, so render() and
        // surface_pixels(), which dereference it, need a successful creation.
        if (!created) {
            error = created.error();
            return;
        }
        graphics = std::move(*created);
        // The baseline is taken after creation, so only errors raised during the test itself
        // count.
        errors_before = gpu::gl_error_count();
        presented.watch(graphics->surface());
        auto made = scenes.scene->create_gpu_resources(graphics->scene_gpu_setup());
        EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().chain());
    }
    ~GraphicsHarness() {
        // No GL check runs when creation failed, since there is no renderer whose errors could be
        // counted.
        if (graphics) {
            gpu::check_gl_errors("end of renderer test");
            EXPECT_EQ(gpu::gl_error_count(), errors_before) << "GL errors were reported (see the log)";
        }
        scenes.manager.reset();  // scene GPU objects go before the renderer's context
        graphics.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
    }
    GraphicsHarness(const GraphicsHarness&) = delete;
    GraphicsHarness& operator=(const GraphicsHarness&) = delete;

    // One frame; `with_views` false renders as after a failed view assembly.
    Result<void> render(float dt = 1.0f / 60.0f, bool with_views = true) {
        frame.delta_time = dt;
        // The time accumulates over calls, so N default renders reach N/60 seconds.
        frame.time += dt;
        frame.window_size = {float(graphics->surface_config().width), float(graphics->surface_config().height)};
        auto overlays = [this](SceneManager&, const OverlayStatus* status) {
            ++overlay_calls;
            // A null status clears the last text to nullopt rather than keeping the previous one.
            last_overlay_status = status != nullptr ? std::optional<std::string>(std::string(status->text)) : std::nullopt;
        };
        // Passing null views reproduces the path taken after a failed view assembly.
        return graphics->render(frame, with_views ? &scenes.views : nullptr, *scenes.manager, phosphor, overlays);
    }

    std::array<int, 4> window_pixel(int x, int y_from_top) const { return presented.pixel(x, y_from_top); }

    std::vector<std::uint8_t> surface_pixels() {
        // Reads the surface's current texture through the renderer's own device and queue, rows
        // top first.
        return read_texture_top_first(graphics->device(), graphics->queue(), graphics->surface().texture());
    }

    SDL_Window* window = nullptr;
    std::unique_ptr<GraphicsState> graphics;
    std::optional<Error> error;
    TestScenes scenes;
    SceneFrame frame;
    ScreenPhosphorSettings phosphor;
    int overlay_calls = 0;
    std::optional<std::string> last_overlay_status;
    std::uint64_t errors_before = 0;
    PresentedImage presented;
};

}  // namespace corvanite::testing
