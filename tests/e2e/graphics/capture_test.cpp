// Frame capture through the real render: the PNG shows what the window shows, upright,
// on every route and surface format; numbering; status messages.

#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/graphics_harness.hpp"
#include "support/log_capture.hpp"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::GraphicsHarness;
using testing::expect_near_rgba;
using F = gpu::TextureFormat;

// USERPROFILE points at a fresh folder while it lives.
struct CaptureHome {
    // Each instance gets its own folder named from the process id and a counter, clears any
    // leftovers there, and points USERPROFILE at it. The destructor unsets the variable and
    // deletes the folder.
    CaptureHome() {
        root = fs::temp_directory_path() / ("corvanite-capture-e2e-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(counter++));
        fs::remove_all(root);
        fs::create_directories(root);
        ::setenv("USERPROFILE", root.c_str(), 1);
    }
    ~CaptureHome() {
        ::unsetenv("USERPROFILE");
        fs::remove_all(root);
    }
    // Captures are expected to land in this folder under the home root.
    fs::path folder() const { return root / "Pictures" / "Corvanite"; }
    fs::path root;
    // The counter is shared by all instances, so successive homes in one process never reuse a
    // path.
    static inline int counter = 0;
};

struct Png {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    // Pixels are row-major RGBA with 4 bytes each and no row padding.
    std::array<int, 4> pixel(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t(y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

// Uses libpng's simplified API: begin reads the header, and setting format to RGBA makes finish
// convert. A row stride of 0 asks for packed rows. An unreadable file records a failure and
// returns an empty image.
Png read_png(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Png png;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "cannot read " << path;
        return png;
    }
    image.format = PNG_FORMAT_RGBA;
    png.width = image.width;
    png.height = image.height;
    png.rgba.resize(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr));
    return png;
}

// The surface offers only this one format, with Fifo and opaque alpha, so rendering is forced onto
// that format's route.
GraphicsOptions only_format(F format) {
    return GraphicsOptions{gpu::SurfaceCapabilities{
        {format}, {gpu::PresentMode::Fifo}, {gpu::CompositeAlphaMode::Opaque}, gpu::TextureUsage::RenderAttachment}};
}

TEST(Capture, ThePngShowsTheFrameUprightOnEveryRoute) {
    CaptureHome home;
    // Both sRGB byte orders, each scale and phosphor on and off: eight renders in all, each with
    // its own capture.
    for (F format : {F::Rgba8UnormSrgb, F::Bgra8UnormSrgb}) {
        GraphicsHarness h(120, 90, {}, only_format(format));
        ASSERT_TRUE(h.graphics);
        h.scenes.scene->mark = {1.0f, 0.0f, 0.0f, 1.0f};
        h.scenes.scene->background = {0.0f, 0.0f, 1.0f, 1.0f};
        for (float scale : {1.0f, 0.8f}) {
            for (bool phosphor : {false, true}) {
                SCOPED_TRACE(fmt::format("{} scale {} phosphor {}", gpu::format_name(format), scale, phosphor));
                h.scenes.scene->scale = scale;
                h.phosphor = {phosphor, 1.0f, 15.0f, 0.0f, 0.0f};
                // The request fixes the path at once; render writes the file, clears the pending
                // request and sets a status naming the file.
                h.graphics->request_frame_capture("test_scene");
                ASSERT_TRUE(h.graphics->pending_capture().has_value());
                const fs::path path = *h.graphics->pending_capture();
                ASSERT_TRUE(h.render().has_value());
                EXPECT_FALSE(h.graphics->pending_capture().has_value());
                ASSERT_TRUE(h.graphics->status().has_value());
                EXPECT_EQ(h.graphics->status()->text, "Frame saved: " + path.string());
                EXPECT_FALSE(h.graphics->status()->is_error);
                const Png png = read_png(path);
                ASSERT_EQ(png.width, 120u);
                ASSERT_EQ(png.height, 90u);
                // Red at the top-left and blue at the top-right and bottom-left show the PNG is
                // upright and not mirrored.
                expect_near_rgba(png.pixel(2, 2), {255, 0, 0, 255}, 0);
                expect_near_rgba(png.pixel(117, 2), {0, 0, 255, 255}, 0);
                expect_near_rgba(png.pixel(2, 87), {0, 0, 255, 255}, 0);
                // The window shows the captured frame too.
                expect_near_rgba(h.window_pixel(2, 2), {255, 0, 0, 255}, 0);
                expect_near_rgba(h.window_pixel(2, 87), {0, 0, 255, 255}, 0);
            }
        }
    }
}

TEST(Capture, AWide1366PixelFrameKeepsItsRowsAndTheClearColour) {
    CaptureHome home;
    GraphicsHarness h(1366, 40);
    ASSERT_TRUE(h.graphics);
    // The file name carries the scene name, the size and a four-digit sequence number starting at
    // 0001.
    h.graphics->request_frame_capture("chroma_disk2");
    const fs::path path = *h.graphics->pending_capture();
    EXPECT_EQ(path.filename(), "corvanite-chroma_disk2-1366x40-0001.png");
    // Without views only the clear is drawn. 39, 39, 63 are the same bytes the sRGB clear test
    // expects for 0.02, 0.02, 0.05.
    ASSERT_TRUE(h.render(1.0f / 60.0f, /*with_views=*/false).has_value());
    const Png png = read_png(path);
    ASSERT_EQ(png.width, 1366u);
    ASSERT_EQ(png.height, 40u);
    for (std::uint32_t y : {0u, 20u, 39u}) {
        for (std::uint32_t x : {0u, 700u, 1365u}) {
            expect_near_rgba(png.pixel(x, y), {39, 39, 63, 255});
        }
    }
    // With the scene: the mark's right edge sits at the middle of every top row.
    h.graphics->request_frame_capture("chroma_disk2");
    const fs::path second = *h.graphics->pending_capture();
    EXPECT_EQ(second.filename(), "corvanite-chroma_disk2-1366x40-0002.png");
    ASSERT_TRUE(h.render().has_value());
    const Png marked = read_png(second);
    // Half of 1366 is 683, so columns 681 and 684 straddle the mark's right edge in rows 0, 6, 12
    // and 18 of the top half.
    for (std::uint32_t y = 0; y < 20; y += 6) {
        expect_near_rgba(marked.pixel(681, y), {255, 0, 0, 255}, 0);
        expect_near_rgba(marked.pixel(684, y), {0, 0, 255, 255}, 0);
    }
    expect_near_rgba(marked.pixel(10, 30), {0, 0, 255, 255}, 0);
}

TEST(Capture, TheCapturedFrameHasNoStatusAndASecondRequestWaits) {
    CaptureHome home;
    GraphicsHarness h(64, 48);
    ASSERT_TRUE(h.graphics);
    h.graphics->set_status("old news", false);
    h.graphics->request_frame_capture("test_scene");
    const fs::path path = *h.graphics->pending_capture();
    h.graphics->request_frame_capture("test_scene");  // ignored: one is pending
    EXPECT_EQ(*h.graphics->pending_capture(), path);
    ASSERT_TRUE(h.render().has_value());
    // The frame being captured is drawn without the status overlay; the next frame shows the
    // saved-file status.
    EXPECT_FALSE(h.last_overlay_status.has_value()) << "no status drawn into a captured frame";
    ASSERT_TRUE(h.render().has_value());
    EXPECT_EQ(h.last_overlay_status, "Frame saved: " + path.string());
    // The ignored second request must not have produced a second file.
    EXPECT_FALSE(fs::exists(home.folder() / "corvanite-test_scene-64x48-0002.png"));
}

TEST(Capture, AFailedWriteIsLoggedAndShown) {
    CaptureHome home;
    testing::LogCapture log("corvanite::graphics::state");
    GraphicsHarness h(64, 48);
    ASSERT_TRUE(h.graphics);
    h.graphics->request_frame_capture("test_scene");
    const fs::path path = *h.graphics->pending_capture();
    // With a non-empty folder already at the capture path, moving the .tmp file there fails.
    fs::create_directories(path / "blocker");  // the name is taken by a folder before the frame
    ASSERT_TRUE(h.render().has_value());
    // Only this prefix is compared because the operating system's error text follows it.
    const std::string chain = "failed to save frame capture " + path.string() + ": failed to publish frame capture " +
                              path.string() + " from " + path.string() + ".tmp: ";
    ASSERT_TRUE(h.graphics->status().has_value());
    EXPECT_TRUE(h.graphics->status()->is_error);
    EXPECT_EQ(h.graphics->status()->text.rfind("Frame capture failed: " + chain, 0), 0u) << h.graphics->status()->text;
    EXPECT_NE(log.text().find("error Frame capture failed: " + chain), std::string::npos) << log.text();
    // A failed publish must not leave the temporary file behind.
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
    // Rendering goes on.
    ASSERT_TRUE(h.render().has_value());
}

TEST(Capture, AFolderThatCannotBeMadeRefusesTheRequest) {
    CaptureHome home;
    testing::LogCapture log("corvanite::graphics::state");
    fs::create_directories(home.root);
    // A plain file named Pictures makes it impossible to create Pictures/Corvanite.
    std::ofstream(home.root / "Pictures") << "not a folder";
    GraphicsHarness h(32, 32);
    ASSERT_TRUE(h.graphics);
    h.graphics->request_frame_capture("test_scene");
    // The refusal happens at request time: nothing is queued, and both the error status and the
    // log explain why.
    EXPECT_FALSE(h.graphics->pending_capture().has_value());
    ASSERT_TRUE(h.graphics->status().has_value());
    EXPECT_TRUE(h.graphics->status()->is_error);
    const std::string chain = "failed to create frame-capture directory " + home.folder().string() + ": ";
    EXPECT_EQ(h.graphics->status()->text.rfind("Frame capture failed: " + chain, 0), 0u) << h.graphics->status()->text;
    EXPECT_NE(log.text().find("error Could not queue frame capture: " + chain), std::string::npos) << log.text();
}

}  // namespace
}  // namespace corvanite
