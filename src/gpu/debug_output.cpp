/*
 * Routes the GL debug messages of the current context to the gpu log and keeps one process-wide
 * count of GL errors. The count is fed both by the debug callback and by check_gl_errors draining
 * glGetError. install_debug_output must run with the context current, and it reads debug_checks()
 * to choose synchronous delivery. The debug-checks flag is read from the environment on first
 * query, unless set_debug_checks has already set it.
 */
#include "gpu/debug_output.hpp"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <epoxy/gl.h>

#include "diagnostics/logger.hpp"
#include "gpu/debug_checks.hpp"
#include "gpu/gl_context.hpp"

namespace corvanite::gpu {

namespace {

// Atomic because, without synchronous output, the callback may run on a driver thread while the
// main thread reads the count. Relaxed order is enough for a plain tally.
std::atomic<std::uint64_t> g_error_count{0};

void GLAPIENTRY on_debug_message(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                 const GLchar* message, const void* /*user*/) {
    // A negative length means the message is null-terminated, so its length is measured instead.
    std::string_view text(message, length < 0 ? std::char_traits<char>::length(message) : std::size_t(length));
    if (source == GL_DEBUG_SOURCE_SHADER_COMPILER) {
        // A shader that does not build is an error value of pipeline creation, with this text.
        gpu_log().debug("GL shader compiler: {}", text);
        return;
    }
    switch (type) {
        case GL_DEBUG_TYPE_ERROR:
            g_error_count.fetch_add(1, std::memory_order_relaxed);
            gpu_log().error("GL error {}: {}", id, text);
            return;
        case GL_DEBUG_TYPE_PUSH_GROUP:
        case GL_DEBUG_TYPE_POP_GROUP:
        case GL_DEBUG_TYPE_MARKER:
            return;
        case GL_DEBUG_TYPE_PERFORMANCE:
        case GL_DEBUG_TYPE_OTHER:
            gpu_log().debug("GL: {}", text);
            return;
        default:
            // For any type not listed above, notification severity is only debug noise; every
            // higher severity is logged as a warning.
            if (severity == GL_DEBUG_SEVERITY_NOTIFICATION) {
                gpu_log().debug("GL: {}", text);
            } else {
                gpu_log().warn("GL: {}", text);
            }
            return;
    }
}

// Empty until first read or set. Not atomic, which is why it is main-thread only.
std::optional<bool> g_debug_checks;

}  // namespace

diagnostics::Logger& gpu_log() { return diagnostics::logger("corvanite::gpu"); }

bool debug_checks() {
    if (!g_debug_checks) {
        g_debug_checks = std::getenv("CORVANITE_GPU_DEBUG_CHECKS") != nullptr;
    }
    return *g_debug_checks;
}

void set_debug_checks(bool enabled) { g_debug_checks = enabled; }

void install_debug_output() {
    glEnable(GL_DEBUG_OUTPUT);
    if (debug_checks()) {
        // Synchronous, so a message names the call that caused it.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    } else {
        // The callback may then run on a driver thread: it only logs and counts atomically.
        glDisable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    }
    glDebugMessageCallback(on_debug_message, nullptr);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
}

std::uint64_t gl_error_count() { return g_error_count.load(std::memory_order_relaxed); }

std::uint32_t check_gl_errors(const char* where) {
    std::uint32_t found = 0;
    for (GLenum err = glGetError(); err != GL_NO_ERROR; err = glGetError()) {
        ++found;
        g_error_count.fetch_add(1, std::memory_order_relaxed);
        gpu_log().error("GL error 0x{:04x} at {}", err, where);
        // Stops after the 17th error, so a glGetError that never returns GL_NO_ERROR cannot spin
        // forever.
        if (found > 16) {
            break;
        }
    }
    return found;
}

}  // namespace corvanite::gpu
