/*
 * Creates one OpenGL 4.3 core context for an SDL window and builds the surface, adapter, device
 * and queue on it. Instance::create_surface makes the context on its first call. Every
 * Surface::State, Adapter and DeviceShared then holds the same shared_ptr<GlContext>, so the
 * context outlives whichever of them is dropped first. The surface stands in for a swap chain:
 * configure builds an offscreen texture with a read framebuffer, get_current_texture waits on the
 * fence left by the previous present, and present blits that texture to the window's back buffer,
 * swaps and fences. Calls go create_surface, then request_adapter, then request_device, with
 * configure before any acquire.
 */
#include "gpu/instance.hpp"

#include <epoxy/gl.h>

#include <SDL.h>
#include <fmt/format.h>

#include "core/contract.hpp"
#include "diagnostics/logger.hpp"
#include "gpu/debug_checks.hpp"
#include "gpu/debug_output.hpp"
#include "gpu/device.hpp"
#include "gpu/gl_context.hpp"

namespace corvanite::gpu {

// Runs when the last shared owner drops its pointer. It ends the generation begun in
// create_surface before it deletes the SDL context.
GlContext::~GlContext() {
    gl_end_generation();
    if (context != nullptr) {
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
    }
}

// The switch covers every enumerator, so "?" comes back only for a value outside the enum, such as
// an integer cast to SurfaceStatus.
std::string_view surface_status_name(SurfaceStatus status) {
    switch (status) {
        case SurfaceStatus::Success: return "Success";
        case SurfaceStatus::Suboptimal: return "Suboptimal";
        case SurfaceStatus::Timeout: return "Timeout";
        case SurfaceStatus::Occluded: return "Occluded";
        case SurfaceStatus::Outdated: return "Outdated";
        case SurfaceStatus::Lost: return "Lost";
        case SurfaceStatus::Validation: return "Validation";
    }
    return "?";
}

// ---------------------------------------------------------------- surface

struct Surface::State {
    // Shared with the instance, adapter and device, so the window and the per-context warning flag
    // are seen by all of them.
    std::shared_ptr<GlContext> context;
    SurfaceConfiguration config;
    // False until the first configure; get_current_texture refuses to run before it.
    bool configured = false;
    Texture texture;
    TextureView view;
    GlFramebuffer framebuffer;
    // Empty before the first present, and again once an acquire has seen it signal.
    GlFence last_present;
    // One-shot status set through force_next_status and consumed by the next acquire.
    std::optional<SurfaceStatus> forced;
    std::function<void(int, int)> present_probe;
};

Surface::Surface() = default;
Surface::~Surface() = default;
Surface::Surface(Surface&&) noexcept = default;
Surface& Surface::operator=(Surface&&) noexcept = default;

// Fixed lists built fresh on each call; state_ is never touched, so an empty surface answers too.
SurfaceCapabilities Surface::capabilities() const {
    SurfaceCapabilities caps;
    caps.formats = {TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8Unorm, TextureFormat::Bgra8UnormSrgb,
                    TextureFormat::Bgra8Unorm};
    caps.present_modes = {PresentMode::Fifo, PresentMode::Immediate};
    caps.alpha_modes = {CompositeAlphaMode::Opaque};
    caps.usages = TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::CopyDst |
                  TextureUsage::TextureBinding;
    return caps;
}

// The device is not used; the texture comes from TextureFactory on the current context.
void Surface::configure(const Device& /*device*/, const SurfaceConfiguration& config) {
    contract(state_ != nullptr, "configure of an empty surface");
    contract(config.width > 0 && config.height > 0, "surface size must be at least 1 by 1");
    auto& s = *state_;
    // Only the first configure or a change of size or format rebuilds the texture. Going from
    // 800x600 Fifo to 800x600 Immediate keeps the texture and framebuffer and only changes the
    // swap interval.
    const bool remake = !s.configured || s.config.width != config.width || s.config.height != config.height ||
                        s.config.format != config.format;
    s.config = config;
    s.configured = true;
    if (remake) {
        // The old framebuffer is deleted before the texture it is attached to is replaced.
        s.framebuffer.reset();
        s.texture = TextureFactory::create({"surface texture", config.width, config.height, config.format,
                                            TextureUsage::RenderAttachment | TextureUsage::CopySrc |
                                                TextureUsage::TextureBinding});
        s.view = s.texture.create_view();
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        s.framebuffer = GlFramebuffer(fbo);
        // Present only reads from this framebuffer, so the texture is attached on the read
        // binding. Unbinding afterwards leaves binding 0 for later work.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.texture.gl_name(), 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        set_gl_label(GL_FRAMEBUFFER, fbo, "surface framebuffer");
    }
    // Fifo waits one vertical blank per swap; Immediate does not wait.
    const int interval = config.present_mode == PresentMode::Fifo ? 1 : 0;
    // The flag lives on the shared context, so surfaces recreated for the same window still warn
    // only once.
    if (SDL_GL_SetSwapInterval(interval) != 0 && !s.context->swap_interval_warned) {
        s.context->swap_interval_warned = true;
        gpu_log().warn("The driver refused swap interval {}: {}", interval, SDL_GetError());
    }
}

const SurfaceConfiguration& Surface::config() const { return state_->config; }

// Checks in order: the forced status, occlusion, the previous frame's fence, then the drawable
// size.
Surface::Acquired Surface::get_current_texture() {
    contract(state_ != nullptr && state_->configured, "surface texture acquired before configure");
    auto& s = *state_;
    // Success and Suboptimal hand out the view; every other forced status returns no view.
    if (s.forced) {
        const SurfaceStatus status = *s.forced;
        s.forced.reset();
        if (status == SurfaceStatus::Success || status == SurfaceStatus::Suboptimal) {
            return {status, &s.view};
        }
        return {status, nullptr};
    }
    const Uint32 flags = SDL_GetWindowFlags(s.context->window);
    // An occluded window returns before the fence wait, so the fence is kept for a later acquire.
    if ((flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0) {
        return {SurfaceStatus::Occluded, nullptr};
    }
    if (s.last_present) {
        // The timeout is in nanoseconds, here 1 s. The flush bit makes sure the fence command
        // reaches the GPU so that it can signal.
        const GLenum waited = glClientWaitSync(s.last_present.get(), GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000);
        // On timeout the fence is kept, so the next acquire waits on it again. Any other result
        // drops it.
        if (waited == GL_TIMEOUT_EXPIRED) {
            return {SurfaceStatus::Timeout, nullptr};
        }
        s.last_present.reset();
    }
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(s.context->window, &w, &h);
    // A window resized to 1024x768 under an 800x600 configuration gives Suboptimal but still hands
    // out the view, so the frame can be drawn and presented before a reconfigure.
    const bool matches = std::uint32_t(w) == s.config.width && std::uint32_t(h) == s.config.height;
    return {matches ? SurfaceStatus::Success : SurfaceStatus::Suboptimal, &s.view};
}

// Expects a configured surface; state_ and the framebuffer are used without checks.
void Surface::present() {
    auto& s = *state_;
    int w = 0;
    int h = 0;
    // The drawable size is the blit target, so a mismatched texture is stretched. With nearest
    // filtering, 800x600 into 1600x1200 turns each texel into 2x2 pixels.
    SDL_GL_GetDrawableSize(s.context->window, &w, &h);
    // The texture's bytes go to the window as they are: no sRGB conversion on the way.
    glDisable(GL_FRAMEBUFFER_SRGB);
    // A scissor left on by a render pass would clip the blit.
    glDisable(GL_SCISSOR_TEST);
    // Read from the surface texture through colour attachment 0 and draw into the default
    // framebuffer's back buffer.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.framebuffer.get());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    glBlitFramebuffer(0, 0, GLint(s.config.width), GLint(s.config.height), 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The probe runs before the swap, while the back buffer still holds the frame and is bound for
    // reading.
    if (s.present_probe) {
        glReadBuffer(GL_BACK);
        s.present_probe(w, h);
    }
    SDL_GL_SwapWindow(s.context->window);
    // The fence follows the swap, so the next acquire waits until this frame's commands have
    // completed.
    s.last_present = GlFence(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
}

// Overwrites any forced status that no acquire has consumed yet.
void Surface::force_next_status(SurfaceStatus status) { state_->forced = status; }

void Surface::set_present_probe(std::function<void(int, int)> probe) { state_->present_probe = std::move(probe); }

const Texture& Surface::texture() const { return state_->texture; }

// An empty surface gives null, which request_adapter then rejects as a window mismatch.
SDL_Window* Surface::window() const { return state_ ? state_->context->window : nullptr; }

// ---------------------------------------------------------------- instance

Instance::Instance() = default;
Instance::~Instance() = default;
Instance::Instance(Instance&&) noexcept = default;
Instance& Instance::operator=(Instance&&) noexcept = default;

Result<Surface> Instance::create_surface(SDL_Window* window) {
    if (window == nullptr) {
        return fail("no window to create a surface for");
    }
    // One context per instance; a second call with the same window reuses it, for example after a
    // lost surface.
    if (context_ && context_->window != window) {
        return fail("this instance already drives another window");
    }
    if (!context_) {
        // SDL can make a GL context only on a window created with SDL_WINDOW_OPENGL, so other
        // windows are refused before any attribute is set.
        if ((SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) {
            return fail("window was not created for OpenGL rendering");
        }
        // SDL reads these attributes when it creates the context, so they must be set before
        // SDL_GL_CreateContext.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, debug_checks() ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GLContext gl = SDL_GL_CreateContext(window);
        if (gl == nullptr) {
            return fail(fmt::format("could not create an OpenGL 4.3 core context: {}", SDL_GetError()));
        }
        auto context = std::make_shared<GlContext>();
        context->window = window;
        context->context = gl;
        // context_ is assigned only at the end, so on this or a later failed return the local
        // owner deletes the new SDL context.
        if (SDL_GL_MakeCurrent(window, gl) != 0) {
            return fail(fmt::format("could not make the OpenGL context current: {}", SDL_GetError()));
        }
        // epoxy reports major times ten plus minor: a 3.3 context gives 33, printed as 33/10 and
        // 33%10, which is "3.3".
        if (epoxy_gl_version() < 43) {
            return fail(fmt::format("OpenGL 4.3 is required, the context offers {}.{}", epoxy_gl_version() / 10,
                                    epoxy_gl_version() % 10));
        }
        // Runs once per context, after the version check, with the context current.
        install_debug_output();
        gl_begin_generation();
        context_ = std::move(context);
    }
    // Every call gets a fresh, unconfigured State, so a recreated surface must be configured
    // again.
    Surface surface;
    surface.state_ = std::make_unique<Surface::State>();
    surface.state_->context = context_;
    return surface;
}

Result<Adapter> Instance::request_adapter(const Surface& compatible_surface) const {
    // The surface must come from this instance's window; a surface for another window, or an empty
    // one, fails here.
    if (!context_ || compatible_surface.window() != context_->window) {
        return fail("no adapter is compatible with the surface");
    }
    Adapter adapter;
    adapter.context_ = context_;
    auto text = [](GLenum name) {
        // glGetString may return null, which becomes an empty string.
        const auto* s = reinterpret_cast<const char*>(glGetString(name));
        return std::string(s != nullptr ? s : "");
    };
    adapter.info_.name = text(GL_RENDERER);
    adapter.info_.driver = text(GL_VENDOR);
    adapter.info_.driver_info = text(GL_VERSION);
    adapter.info_.backend = "Gl";
    // A plain substring match on the renderer name decides "Cpu".
    const bool software = adapter.info_.name.find("llvmpipe") != std::string::npos ||
                          adapter.info_.name.find("softpipe") != std::string::npos ||
                          adapter.info_.name.find("SwiftShader") != std::string::npos;
    adapter.info_.device_type = software ? "Cpu" : "Other";
    // Queried as 64-bit, then narrowed to 32 bits for most limits.
    auto get = [](GLenum name) {
        GLint64 v = 0;
        glGetInteger64v(name, &v);
        return v;
    };
    DeviceLimits& l = adapter.limits_;
    l.max_texture_dimension_2d = std::uint32_t(get(GL_MAX_TEXTURE_SIZE));
    // A colour target needs both an attachment point and a draw buffer, so the smaller count is
    // the usable one.
    l.max_color_attachments = std::uint32_t(std::min(get(GL_MAX_COLOR_ATTACHMENTS), get(GL_MAX_DRAW_BUFFERS)));
    l.max_uniform_buffers_per_shader_stage = std::uint32_t(get(GL_MAX_FRAGMENT_UNIFORM_BLOCKS));
    l.max_storage_buffers_per_shader_stage = std::uint32_t(get(GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS));
    l.max_sampled_textures_per_shader_stage = std::uint32_t(get(GL_MAX_TEXTURE_IMAGE_UNITS));
    l.max_uniform_buffer_binding_size = std::uint32_t(get(GL_MAX_UNIFORM_BLOCK_SIZE));
    l.max_storage_buffer_binding_size = std::uint64_t(get(GL_MAX_SHADER_STORAGE_BLOCK_SIZE));
    // GL states no buffer limit; sizes are signed 32-bit in most drivers.
    l.max_buffer_size = std::uint64_t(std::numeric_limits<std::int32_t>::max());
    return adapter;
}

// ---------------------------------------------------------------- adapter

Adapter::Adapter() = default;
Adapter::~Adapter() = default;
Adapter::Adapter(Adapter&&) noexcept = default;
Adapter& Adapter::operator=(Adapter&&) noexcept = default;

Result<std::pair<Device, Queue>> Adapter::request_device(const std::string& label) const {
    if (!context_) {
        return fail("device request on an empty adapter");
    }
    // The defaults come from DeviceLimits' member initialisers.
    DeviceLimits wanted;  // WebGPU's defaults
    const DeviceLimits& have = limits_;
    auto short_of = [](std::string_view what, std::uint64_t has, std::uint64_t needs) {
        return fail(fmt::format("the adapter's {} is {}, below the required {}", what, has, needs));
    };
    // Four limits can reject the request. An adapter with max_texture_dimension_2d 4096 fails
    // against 8192, and the message names both values.
    if (have.max_texture_dimension_2d < wanted.max_texture_dimension_2d) {
        return short_of("max_texture_dimension_2d", have.max_texture_dimension_2d, wanted.max_texture_dimension_2d);
    }
    if (have.max_color_attachments < wanted.max_color_attachments) {
        return short_of("max_color_attachments", have.max_color_attachments, wanted.max_color_attachments);
    }
    if (have.max_uniform_buffers_per_shader_stage < wanted.max_uniform_buffers_per_shader_stage) {
        return short_of("max_uniform_buffers_per_shader_stage", have.max_uniform_buffers_per_shader_stage,
                        wanted.max_uniform_buffers_per_shader_stage);
    }
    if (have.max_uniform_buffer_binding_size < wanted.max_uniform_buffer_binding_size) {
        return short_of("max_uniform_buffer_binding_size", have.max_uniform_buffer_binding_size,
                        wanted.max_uniform_buffer_binding_size);
    }
    // These two come from the adapter instead of the defaults, so a device reports a
    // max_buffer_size of 2147483647, not 256 MiB.
    wanted.max_buffer_size = have.max_buffer_size;
    wanted.max_storage_buffer_binding_size = have.max_storage_buffer_binding_size;

    // Device and Queue share one DeviceShared, which keeps the context alive as long as either
    // exists.
    auto shared = std::make_shared<DeviceShared>();
    shared->context = context_;
    shared->label = label;
    shared->limits = wanted;
    GLuint name = 0;
    // One name variable is reused; each name is wrapped in its owner right after creation.
    glGenVertexArrays(1, &name);
    // A core profile rejects draw calls made with no vertex array bound, so draws without vertex
    // input need this empty one.
    shared->empty_vertex_array = GlVertexArray(name);
    glGenFramebuffers(1, &name);
    shared->pass_framebuffer = GlFramebuffer(name);
    glGenFramebuffers(1, &name);
    shared->read_framebuffer = GlFramebuffer(name);

    Device device;
    device.shared_ = shared;
    Queue queue;
    queue.shared_ = shared;
    return std::pair<Device, Queue>(std::move(device), std::move(queue));
}

}  // namespace corvanite::gpu
