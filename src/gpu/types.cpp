/*
 * Holds the debug names of formats and modes, their small queries, and the bookkeeping of GL names
 * across contexts. A generation number marks the live context: gl_begin_generation gives each
 * context a fresh number, gl_end_generation sets it to 0, and both empty the table of recorded
 * names. With debug checks on, gl_record_name stores each name under a rising serial,
 * gl_forget_name drops it and gl_recorded_serial looks it up. GlFence deletes its sync only within
 * the generation that made it.
 */
#include "gpu/types.hpp"

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "gpu/debug_checks.hpp"
#include "gpu/gl_name.hpp"

#include <epoxy/gl.h>

namespace corvanite::gpu {

std::string_view format_name(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
        case TextureFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
        case TextureFormat::Bgra8Unorm: return "Bgra8Unorm";
        case TextureFormat::Bgra8UnormSrgb: return "Bgra8UnormSrgb";
        case TextureFormat::Rgba16Float: return "Rgba16Float";
        case TextureFormat::R32Float: return "R32Float";
        case TextureFormat::Rgba32Float: return "Rgba32Float";
        case TextureFormat::Rg11b10Float: return "Rg11b10Float";
    }
    return "?";
}

bool is_srgb(TextureFormat format) {
    return format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Bgra8UnormSrgb;
}

bool is_bgra(TextureFormat format) {
    return format == TextureFormat::Bgra8Unorm || format == TextureFormat::Bgra8UnormSrgb;
}

// Only the two wide float formats differ. Every other format, R32Float and Rg11b10Float included,
// counts as 4 bytes.
std::uint32_t bytes_per_pixel(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba16Float: return 8;
        case TextureFormat::Rgba32Float: return 16;
        default: return 4;
    }
}

// Any mode other than Fifo reads as Immediate.
std::string_view present_mode_name(PresentMode mode) {
    return mode == PresentMode::Fifo ? "Fifo" : "Immediate";
}

std::string_view alpha_mode_name(CompositeAlphaMode mode) {
    switch (mode) {
        case CompositeAlphaMode::Opaque: return "Opaque";
        case CompositeAlphaMode::PreMultiplied: return "PreMultiplied";
        case CompositeAlphaMode::PostMultiplied: return "PostMultiplied";
        case CompositeAlphaMode::Inherit: return "Inherit";
    }
    return "?";
}

namespace {
// g_next_generation only rises, so each begun generation gets a new number, and 0 stands for no
// live context.
std::uint64_t g_next_generation = 0;
std::uint64_t g_live_generation = 0;

struct RecordedName {
    GlDeleter kind;
    GLuint name;
    bool operator==(const RecordedName&) const = default;
};
struct RecordedNameHash {
    std::size_t operator()(const RecordedName& n) const {
        return std::hash<std::uintptr_t>()(reinterpret_cast<std::uintptr_t>(n.kind)) ^ (std::size_t(n.name) << 1);
    }
};
// The live names of the current context (debug checks only) and the last serial given.
std::unordered_map<RecordedName, std::uint64_t, RecordedNameHash> g_recorded_names;
std::uint64_t g_last_serial = 0;
}  // namespace

std::uint64_t gl_live_generation() { return g_live_generation; }
void gl_begin_generation() {
    g_live_generation = ++g_next_generation;
    g_recorded_names.clear();
}
void gl_end_generation() {
    g_live_generation = 0;
    g_recorded_names.clear();
}

// Returns 0 for name 0 or with debug checks off, and otherwise a serial counting from 1. Recording
// a name again replaces its serial.
std::uint64_t gl_record_name(GlDeleter kind, GLuint name) {
    if (name == 0 || !debug_checks()) {
        return 0;
    }
    return g_recorded_names[{kind, name}] = ++g_last_serial;
}

void gl_forget_name(GlDeleter kind, GLuint name) {
    // With debug checks off the table stays empty, so the erase is skipped.
    if (!g_recorded_names.empty()) {
        g_recorded_names.erase({kind, name});
    }
}

// A result of 0 means the name is not recorded, since serials start at 1.
std::uint64_t gl_recorded_serial(GlDeleter kind, GLuint name) {
    const auto it = g_recorded_names.find({kind, name});
    return it != g_recorded_names.end() ? it->second : 0;
}

namespace gl_delete {
void buffer(GLuint name) { glDeleteBuffers(1, &name); }
void texture(GLuint name) { glDeleteTextures(1, &name); }
void sampler(GLuint name) { glDeleteSamplers(1, &name); }
void framebuffer(GLuint name) { glDeleteFramebuffers(1, &name); }
void vertex_array(GLuint name) { glDeleteVertexArrays(1, &name); }
void program(GLuint name) { glDeleteProgram(name); }
void shader(GLuint name) { glDeleteShader(name); }
}  // namespace gl_delete

// A fence from another generation, or one left after gl_end_generation, is dropped without calling
// glDeleteSync.
void GlFence::reset() {
    if (sync_ != nullptr && generation_ != 0 && generation_ == gl_live_generation()) {
        glDeleteSync(sync_);
    }
    sync_ = nullptr;
    generation_ = 0;
}

// Name 0 or an empty label makes no GL call.
void set_gl_label(GLenum identifier, GLuint name, const std::string& label) {
    if (name != 0 && !label.empty()) {
        glObjectLabel(identifier, name, static_cast<GLsizei>(label.size()), label.data());
    }
}

}  // namespace corvanite::gpu
