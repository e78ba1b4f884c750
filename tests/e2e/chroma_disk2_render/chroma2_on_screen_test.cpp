// The Chroma 2 scene through the real renderer on a window under Xvfb: the scene updates from
// a history store as the shell hands it over, draws at its default render scale with the
// screen phosphor on, and the lit pitch class stands at its angle both on screen and in the
// PNG that a frame capture (F12) writes.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "e2e/chroma_disk2_render/chroma2_rig.hpp"
#include "graphics/graphics_state.hpp"
#include "scene/chroma_disk2/chroma2_scene.hpp"
#include "scene/scene_manager.hpp"
#include "scene/scene_views.hpp"
#include "support/gpu_harness.hpp"

namespace corvanite {
namespace {

using P = AnalysisProduct;

using testing::DiskFrame;

// A live store (both ears) whose newest constant-Q item lights one fold bin in octave 4.
std::shared_ptr<const ProductHistories> lit_store(std::uint64_t sample_index, std::size_t fold_bin) {
    // Each call builds a new store holding one constant-Q entry, lit only at index 4 * kFoldBins +
    // fold_bin (octave 4), with all other bins zero. The same vector is shared by both channels of
    // the entry, so left and right are identical.
    ProductHistories store;
    store.analysis_generation = 1;
    store.sample_rate_hz = 48000.0f;
    store.presentation = 1;
    store.ring<P::CqtMagnitudeStereo>() = HistoryRing<HistoryEntry>(1);
    std::vector<float> bins(kHelixBins, 0.0f);
    bins[4 * kFoldBins + fold_bin] = 0.05f;
    auto shared = std::make_shared<const std::vector<float>>(std::move(bins));
    store.ring<P::CqtMagnitudeStereo>().push_bounded(HistoryEntry{shared, shared, sample_index, 512, 48000.0f});
    return std::make_shared<const ProductHistories>(std::move(store));
}

// The decoded image as tightly packed 8-bit RGBA rows, four bytes per pixel; width and height stay
// 0 when the file cannot be read.
struct Png {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Uses libpng's simplified API. Setting the format to RGBA after the header is read makes libpng
// convert any stored format to 8-bit RGBA. On an open failure a test failure is recorded and an
// empty Png is returned, so the caller's size asserts stop the case.
Png read_png(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Png png;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        ADD_FAILURE() << "cannot read " << path << ": " << image.message;
        return png;
    }
    image.format = PNG_FORMAT_RGBA;
    png.width = image.width;
    png.height = image.height;
    // PNG_IMAGE_SIZE and the row stride of 0 passed to finish_read both mean rows with no padding,
    // which is the layout brightness() indexes into.
    png.rgba.resize(PNG_IMAGE_SIZE(image));
    EXPECT_NE(png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr), 0) << image.message;
    return png;
}

TEST(Chroma2OnScreen, LitPitchClassStandsAtItsAngleOnScreenAndInTheCapture) {
    // The directory is emptied before the run and removed after it, so only this run's capture can
    // be found there; USERPROFILE points at it while the test runs.
    const auto captures = std::filesystem::temp_directory_path() / "corvanite-chroma2-capture-test";
    std::filesystem::remove_all(captures);
    ::setenv("USERPROFILE", captures.c_str(), 1);

    struct Case {
        std::size_t fold_bin;
        float turns;
    };
    // A fold is 144 bins, so bin 36 is a quarter turn from bin 0.
    for (const Case& c : {Case{0, 0.0f}, Case{36, 0.25f}}) {
        SCOPED_TRACE(::testing::Message() << "fold bin " << c.fold_bin);
        const DiskFrame f{320, 180};
        ASSERT_TRUE(testing::sdl_video_ready());
        // Each case gets its own window, renderer and scene manager, so the second case starts
        // from no state left by the first.
        SDL_Window* window = SDL_CreateWindow("chroma 2 test", 0, 0, int(f.width), int(f.height), SDL_WINDOW_OPENGL);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        {
            std::vector<std::unique_ptr<Scene>> scenes;
            scenes.push_back(Chroma2Scene::boxed());
            SceneManager manager(std::move(scenes), 0);
            auto created = GraphicsState::create(window, manager.merged_requests());
            ASSERT_TRUE(created.has_value()) << created.error().chain();
            std::unique_ptr<GraphicsState> graphics = std::move(*created);
            ASSERT_TRUE(manager.active_scene_mut().create_gpu_resources(graphics->scene_gpu_setup()).has_value());
            testing::PresentedImage presented;  // what each present puts on the window
            presented.watch(graphics->surface());
            EXPECT_FLOAT_EQ(manager.active_scene().render_scale(), 0.8f);

            const ScreenPhosphorSettings phosphor{true, 0.3f, 80.0f, 0.0f, 0.0f};  // the panel's defaults
            SceneFrame frame;
            frame.window_size = {float(f.width), float(f.height)};
            frame.scene_area = {0.0f, 0.0f, float(f.width), float(f.height)};
            frame.smoothed_fps = 60.0f;
            std::filesystem::path capture;
            // The capture is requested on the last of the 24 frames, before that frame's update
            // and render. The path is read as soon as it is requested, and the file must exist
            // once that render returns.
            for (int i = 0; i < 24; ++i) {
                frame.delta_time = 1.0f / 60.0f;
                frame.time += frame.delta_time;
                SceneViews views;
                // The sample index grows by 512 every frame, so each frame's store carries a newer
                // entry than the last.
                views.histories = lit_store(512 * std::uint64_t(i + 1), c.fold_bin);
                if (i == 23) {
                    graphics->request_frame_capture(manager.active_scene().id());
                    ASSERT_TRUE(graphics->pending_capture().has_value());
                    capture = *graphics->pending_capture();
                }
                manager.update_active(graphics->device(), graphics->queue(), frame, views);
                auto rendered =
                    graphics->render(frame, &views, manager, phosphor, [](SceneManager&, const OverlayStatus*) {});
                ASSERT_TRUE(rendered.has_value()) << rendered.error().chain();
            }

            // The same search runs over the presented pixels and over the PNG, so the two
            // positions are measured alike. The tolerance of 1.5 / 72 turn is 7.5 degrees.
            const float on_screen = testing::brightest_rim_turns(f, 72, 0.5f, 0.95f, [&](int column, int row) {
                const auto p = presented.pixel(column, row);
                return p[0] + p[1] + p[2];
            });
            EXPECT_LE(testing::turn_distance(on_screen, c.turns), 1.5f / 72.0f) << "on screen at " << on_screen;

            ASSERT_TRUE(std::filesystem::exists(capture)) << capture;
            // rfind with position 0 is a starts-with test: the name must begin with the scene's
            // name and the frame's 320x180 size.
            EXPECT_EQ(capture.filename().string().rfind("corvanite-chroma_disk2-320x180-", 0), 0u) << capture;
            const Png png = read_png(capture);
            ASSERT_EQ(png.width, f.width);
            ASSERT_EQ(png.height, f.height);
            const float in_file = testing::brightest_rim_turns(
                f, 72, 0.5f, 0.95f, [&](int column, int row) { return testing::brightness(png.rgba, png.width, column, row); });
            EXPECT_LE(testing::turn_distance(in_file, c.turns), 1.5f / 72.0f) << "in the PNG at " << in_file;

            manager.scenes.clear();  // scene GPU objects go before the renderer's context
            graphics.reset();
        }
        // The window is destroyed only after the inner scope has released the scene and the
        // renderer that draw to it.
        SDL_DestroyWindow(window);
    }
    ::unsetenv("USERPROFILE");
    std::filesystem::remove_all(captures);
}

}  // namespace
}  // namespace corvanite
