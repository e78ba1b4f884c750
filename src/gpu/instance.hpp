#pragma once
// Instance, surface and adapter of the GPU layer.
//
// The GL context stands for WebGPU's adapter connection: the first surface created for a
// window makes a 4.3 core (debug) context on it, and the instance, every surface, the
// adapter and the device share that one context (it is destroyed with the last of them).
// The adapter is the context; its name is GL_RENDERER (llvmpipe is an adapter like any
// other). Everything runs on the thread that created the context.
//
// The surface is emulated: an offscreen texture in the configured format with its own
// framebuffer, presented by a blit to the window's default framebuffer and a buffer swap.
// A fence after each present is what the next acquire waits on (frame latency 1).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "gpu/resources.hpp"
#include "gpu/types.hpp"

struct SDL_Window;

namespace corvanite::gpu {

struct GlContext;
struct DeviceLimits;
class Device;
class Queue;

struct SurfaceCapabilities {
    std::vector<TextureFormat> formats;
    std::vector<PresentMode> present_modes;
    std::vector<CompositeAlphaMode> alpha_modes;
    std::uint32_t usages = 0;
};

struct SurfaceConfiguration {
    std::uint32_t usage = TextureUsage::RenderAttachment;
    TextureFormat format = TextureFormat::Rgba8UnormSrgb;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    PresentMode present_mode = PresentMode::Fifo;
    std::uint32_t desired_maximum_frame_latency = 1;
    CompositeAlphaMode alpha_mode = CompositeAlphaMode::Opaque;
    std::vector<TextureFormat> view_formats;
};

// Outcomes of acquiring the next surface texture.
//   Occluded: the window is hidden or minimised. Suboptimal: the drawable size differs
//   from the configuration. Timeout: the previous frame's fence did not signal in time.
//   Outdated, Lost and Validation reach the caller only through the test seam.
enum class SurfaceStatus : std::uint8_t { Success, Suboptimal, Timeout, Occluded, Outdated, Lost, Validation };
std::string_view surface_status_name(SurfaceStatus status);

class Surface {
public:
    Surface();
    ~Surface();
    Surface(Surface&&) noexcept;
    Surface& operator=(Surface&&) noexcept;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // What this surface offers: the four 8-bit RGBA/BGRA formats (sRGB first), FIFO
    // (always: GL presents in order and drops nothing) and immediate, opaque alpha.
    SurfaceCapabilities capabilities() const;

    // (Re)creates the offscreen texture at the configured size and format and asks for
    // swap interval 1 under FIFO; a driver that refuses (Xvfb does) gets one Warn per run.
    void configure(const Device& device, const SurfaceConfiguration& config);
    const SurfaceConfiguration& config() const;

    struct Acquired {
        SurfaceStatus status = SurfaceStatus::Success;
        const TextureView* view = nullptr;  // the surface texture; set for Success and Suboptimal
    };
    // Waits for the previous present's fence (at most 1 s), then hands out the texture.
    Acquired get_current_texture();

    // Blits the texture to the window and swaps; then fences the frame.
    void present();

    // Test seam: the next acquire returns this status (once) instead of its own.
    void force_next_status(SurfaceStatus status);
    // Test seam: called by every present after the blit to the window's back buffer and
    // before the swap, with that buffer bound for reading (what the window will show).
    void set_present_probe(std::function<void(int width, int height)> probe);

    // The presented image's texture, for tests that read pixels back.
    const Texture& texture() const;

    SDL_Window* window() const;

private:
    friend class Instance;
    struct State;
    std::unique_ptr<State> state_;
};

struct AdapterInfo {
    std::string name;        // GL_RENDERER
    std::string device_type; // "Cpu" for software rasterisers, else "Other"
    std::string backend;     // "Gl"
    std::string driver;      // GL_VENDOR
    std::string driver_info; // GL_VERSION
};

struct DeviceLimits {
    std::uint32_t max_texture_dimension_2d = 8192;
    std::uint32_t max_bind_groups = 4;
    std::uint32_t max_bindings_per_bind_group = 1000;
    std::uint32_t max_uniform_buffers_per_shader_stage = 12;
    std::uint32_t max_storage_buffers_per_shader_stage = 8;
    std::uint32_t max_sampled_textures_per_shader_stage = 16;
    std::uint32_t max_uniform_buffer_binding_size = 64 << 10;
    std::uint64_t max_storage_buffer_binding_size = 128ull << 20;
    std::uint64_t max_buffer_size = 256ull << 20;
    std::uint32_t max_color_attachments = 8;
    std::uint32_t max_non_sampler_bindings = 1'000'000;
};

class Adapter {
public:
    Adapter();
    ~Adapter();
    Adapter(Adapter&&) noexcept;
    Adapter& operator=(Adapter&&) noexcept;
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    const AdapterInfo& info() const { return info_; }
    const DeviceLimits& limits() const { return limits_; }
    // The debug form of the feature set ("Features(0x0)": no optional features).
    std::string features_text() const { return "Features(0x0)"; }

    // A device with WebGPU's default limits except the adapter's own buffer and storage
    // binding sizes. Error when the adapter offers less than those defaults.
    Result<std::pair<Device, Queue>> request_device(const std::string& label) const;

private:
    friend class Instance;
    std::shared_ptr<GlContext> context_;
    AdapterInfo info_;
    DeviceLimits limits_;
};

class Instance {
public:
    Instance();
    ~Instance();
    Instance(Instance&&) noexcept;
    Instance& operator=(Instance&&) noexcept;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // A surface for an SDL window made with SDL_WINDOW_OPENGL. The first call creates the
    // GL context (4.3 core, debug output to the log); a later call for the same window
    // (a lost surface) reuses it. Errors: the window cannot carry a GL 4.3 core context,
    // or another window was given.
    Result<Surface> create_surface(SDL_Window* window);

    // The adapter behind the context; error before a surface exists.
    Result<Adapter> request_adapter(const Surface& compatible_surface) const;

private:
    std::shared_ptr<GlContext> context_;
};

}  // namespace corvanite::gpu
