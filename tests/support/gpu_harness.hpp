#pragma once
// A real window under Xvfb (llvmpipe) with the GPU layer's device on it, pixel readback
// through the texture-to-buffer copy, and what the window shows, with the layer's debug
// checks on. Every test that uses it fails on any GL error the driver reports while it lives.

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <vector>

#include "gpu/debug_checks.hpp"
#include "gpu/debug_output.hpp"
#include "gpu/device.hpp"
#include "gpu/instance.hpp"

namespace corvanite::testing {

// A full-screen triangle whose fragments see their clip position as `clip`.
inline constexpr const char* kClipTriangleVertexStage = R"(
#ifdef CORVANITE_VERTEX_STAGE
out vec2 clip;
void vs_main() {
    const vec2 p[3] = vec2[3](vec2(-1.0, -3.0), vec2(3.0, 1.0), vec2(-1.0, 1.0));
    clip = p[gl_VertexID];
    gl_Position = vec4(clip, 0.0, 1.0);
}
#endif
)";

struct SdlVideo {
    SdlVideo() {
        // One rasteriser thread per test process: the small windows here need no more, and
        // the audio tests that run beside them keep their CPU time.
        ::setenv("LP_NUM_THREADS", "1", 0);
        // Every GPU test runs with the layer's debug checks (a debug context, synchronous GL
        // messages, stale bind groups caught).
        gpu::set_debug_checks(true);
        initialized = SDL_Init(SDL_INIT_VIDEO) == 0;
    }
    bool initialized = false;
};

// A colour target written without blending.
inline gpu::ColorTargetState opaque_target(gpu::TextureFormat format) {
    gpu::ColorTargetState target;
    target.format = format;
    return target;
}

inline bool sdl_video_ready() {
    static SdlVideo video;
    return video.initialized;
}

// Tightly packed RGBA bytes of the texture, rows top first (BGRA textures arrive in
// BGRA byte order, as a copy to a buffer delivers them).
inline std::vector<std::uint8_t> read_texture_top_first(const gpu::Device& device, const gpu::Queue& queue,
                                                        const gpu::Texture& texture) {
    const std::uint32_t w = texture.width();
    const std::uint32_t h = texture.height();
    const std::uint32_t padded = (w * 4 + 255) & ~255u;
    gpu::Buffer buffer = device.create_buffer(
        {"test readback", std::uint64_t(padded) * h, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    auto encoder = device.create_command_encoder("test readback encoder");
    encoder.copy_texture_to_buffer(texture, buffer, 0, padded, h, w, h);
    queue.submit(encoder.finish());
    bool mapped = false;
    buffer.map_read_async([&](gpu::MapStatus s) { mapped = s == gpu::MapStatus::Success; });
    EXPECT_TRUE(device.poll_wait().has_value());
    EXPECT_TRUE(mapped);
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    auto bytes = buffer.mapped_range();
    for (std::uint32_t row = 0; row < h; ++row) {
        const std::uint32_t gl_row = h - 1 - row;  // GL rows run bottom first
        std::memcpy(out.data() + std::size_t(row) * w * 4, bytes.data() + std::size_t(gl_row) * padded, w * 4);
    }
    buffer.unmap();
    return out;
}

// What the window shows: every present copies the window's back buffer (after the blit,
// before the swap) into `image`, rows top first.
struct PresentedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint8_t> bottom_first;

    void watch(gpu::Surface& surface) {
        surface.set_present_probe([this](int w, int h) {
            width = w;
            height = h;
            bottom_first.resize(std::size_t(w) * h * 4);  // reused: presents allocate nothing
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottom_first.data());
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            rgba.resize(bottom_first.size());
            for (int y = 0; y < h; ++y) {
                std::memcpy(&rgba[std::size_t(y) * w * 4], &bottom_first[std::size_t(h - 1 - y) * w * 4],
                            std::size_t(w) * 4);
            }
        });
    }
    std::array<int, 4> pixel(int x, int y_from_top) const {
        if (x < 0 || y_from_top < 0 || x >= width || y_from_top >= height) {
            ADD_FAILURE() << "no presented pixel at " << x << ", " << y_from_top;
            return {};
        }
        const std::size_t i = (std::size_t(y_from_top) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

// The window and the device; the test fails on GL errors raised meanwhile.
class GpuHarness {
public:
    GpuHarness(int width, int height, Uint32 extra_flags = 0) {
        EXPECT_TRUE(sdl_video_ready()) << SDL_GetError();
        window = SDL_CreateWindow("corvanite test", 0, 0, width, height, SDL_WINDOW_OPENGL | extra_flags);
        EXPECT_NE(window, nullptr) << SDL_GetError();
        auto s = instance.create_surface(window);
        EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().chain());
        surface = std::move(*s);
        auto a = instance.request_adapter(surface);
        EXPECT_TRUE(a.has_value());
        adapter = std::move(*a);
        auto d = adapter.request_device("test device");
        EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().chain());
        device = std::move(d->first);
        queue = std::move(d->second);
        errors_before = gpu::gl_error_count();
        presented.watch(surface);
    }
    ~GpuHarness() {
        gpu::check_gl_errors("end of test");
        EXPECT_EQ(gpu::gl_error_count(), errors_before) << "GL errors were reported (see the log)";
        surface = {};
        device = {};
        queue = {};
        adapter = {};
        instance = {};
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
    }
    GpuHarness(const GpuHarness&) = delete;
    GpuHarness& operator=(const GpuHarness&) = delete;

    std::vector<std::uint8_t> read_top_first(const gpu::Texture& texture) {
        return read_texture_top_first(device, queue, texture);
    }

    static std::array<int, 4> pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                                    std::uint32_t y_from_top) {
        const std::size_t i = (std::size_t(y_from_top) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }

    std::array<int, 4> window_pixel(int x, int y_from_top) const { return presented.pixel(x, y_from_top); }

    SDL_Window* window = nullptr;
    gpu::Instance instance;
    gpu::Surface surface;
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
    std::uint64_t errors_before = 0;
    PresentedImage presented;
};

inline void expect_near_rgba(std::array<int, 4> got, std::array<int, 4> want, int tolerance = 1) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(got[i], want[i], tolerance) << "channel " << i << " of (" << got[0] << ", " << got[1] << ", "
                                                << got[2] << ", " << got[3] << ")";
    }
}

}  // namespace corvanite::testing
