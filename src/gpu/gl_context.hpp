#pragma once
// Internal state shared by the layer's objects: the GL context of the window and the
// device's scratch objects. Not for use outside src/gpu.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

#include "core/contract.hpp"
#include "gpu/gl_types.hpp"

#include "gpu/gl_name.hpp"
#include "gpu/instance.hpp"
#include "gpu/resources.hpp"

struct SDL_Window;

namespace corvanite::diagnostics {
class Logger;
}

namespace corvanite::gpu {

struct DeviceShared;

struct GlContext {
    SDL_Window* window = nullptr;
    void* context = nullptr;  // SDL_GLContext
    bool swap_interval_warned = false;
    ~GlContext();
};

// A buffer's GL name, description and map bookkeeping.
struct BufferMapState {
    GlBuffer name;
    BufferDescriptor desc;
    std::weak_ptr<DeviceShared> device;  // the buffer may outlive its device
    bool map_pending = false;
    std::function<void(MapStatus)> callback;
    const std::byte* mapped = nullptr;
    ~BufferMapState();
};

struct DeviceShared {
    std::shared_ptr<GlContext> context;
    std::string label;
    DeviceLimits limits;
    GlVertexArray empty_vertex_array;  // core profile draws need a bound vertex array
    GlFramebuffer pass_framebuffer;    // attachments of the open pass
    GlFramebuffer read_framebuffer;    // source of texture-to-buffer copies
    std::vector<BufferMapState*> pending_maps;
    bool pass_open = false;  // one render pass at a time
    // Pass timing (off unless asked for): a GL timestamp pair per pass.
    struct PassTiming {
        std::string_view label;
        GLuint begin = 0;
        GLuint end = 0;
    };
    bool timing = false;
    std::vector<PassTiming> timings;
    std::vector<GLuint> free_queries;

    ~DeviceShared();
};

// GL debug output of the current context goes to the log (target corvanite::gpu);
// every message of type error is also counted.
void install_debug_output();

// The layer's log (target corvanite::gpu).
diagnostics::Logger& gpu_log();

// A misuse of the layer's objects (a broken contract) stops with `text`.
[[noreturn]] inline void misuse(const std::string& text) { throw ContractStop(text); }

}  // namespace corvanite::gpu
