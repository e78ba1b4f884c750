#pragma once
// A move-only owner of one GL object name. Moving empties the source, so a moved-from
// owner never deletes the name it gave away.

#include "gpu/gl_types.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace corvanite::gpu {

// The GL context's life: each context gets a new generation, and 0 means none is alive.
// An owner deletes its name only while the context that made it lives: objects that
// outlive the renderer (a scene's, destroyed after it) are freed with their context.
std::uint64_t gl_live_generation();
void gl_begin_generation();
void gl_end_generation();

// With the debug checks on, every live name of the context is recorded under its kind (the
// function that deletes it) with a serial number of its own, so a holder of a name can tell
// its object from a later one that GL gave the same name. A serial of 0: not recorded (the
// object was destroyed, or the checks are off).
using GlDeleter = void (*)(GLuint);
std::uint64_t gl_record_name(GlDeleter kind, GLuint name);
void gl_forget_name(GlDeleter kind, GLuint name);
std::uint64_t gl_recorded_serial(GlDeleter kind, GLuint name);

template <void (*Delete)(GLuint)>
class GlName {
public:
    GlName() = default;
    explicit GlName(GLuint name) : name_(name), generation_(gl_live_generation()) { gl_record_name(Delete, name); }
    ~GlName() { reset(); }
    GlName(GlName&& other) noexcept
        : name_(std::exchange(other.name_, 0)), generation_(std::exchange(other.generation_, 0)) {}
    GlName& operator=(GlName&& other) noexcept {
        if (this != &other) {
            reset();
            name_ = std::exchange(other.name_, 0);
            generation_ = std::exchange(other.generation_, 0);
        }
        return *this;
    }
    GlName(const GlName&) = delete;
    GlName& operator=(const GlName&) = delete;

    GLuint get() const { return name_; }
    explicit operator bool() const { return name_ != 0; }
    // The context that made the name still lives.
    bool alive() const { return name_ != 0 && generation_ != 0 && generation_ == gl_live_generation(); }
    void reset() {
        if (alive()) {
            gl_forget_name(Delete, name_);
            Delete(name_);
        }
        name_ = 0;
        generation_ = 0;
    }

private:
    GLuint name_ = 0;
    std::uint64_t generation_ = 0;
};

namespace gl_delete {
void buffer(GLuint name);
void texture(GLuint name);
void sampler(GLuint name);
void framebuffer(GLuint name);
void vertex_array(GLuint name);
void program(GLuint name);
void shader(GLuint name);
}  // namespace gl_delete

using GlBuffer = GlName<gl_delete::buffer>;
using GlTexture = GlName<gl_delete::texture>;
using GlSampler = GlName<gl_delete::sampler>;
using GlFramebuffer = GlName<gl_delete::framebuffer>;
using GlVertexArray = GlName<gl_delete::vertex_array>;
using GlProgram = GlName<gl_delete::program>;
using GlShader = GlName<gl_delete::shader>;

// A move-only owner of a GL fence.
class GlFence {
public:
    GlFence() = default;
    explicit GlFence(GLsync sync) : sync_(sync), generation_(gl_live_generation()) {}
    ~GlFence() { reset(); }
    GlFence(GlFence&& other) noexcept
        : sync_(std::exchange(other.sync_, nullptr)), generation_(std::exchange(other.generation_, 0)) {}
    GlFence& operator=(GlFence&& other) noexcept {
        if (this != &other) {
            reset();
            sync_ = std::exchange(other.sync_, nullptr);
            generation_ = std::exchange(other.generation_, 0);
        }
        return *this;
    }
    GlFence(const GlFence&) = delete;
    GlFence& operator=(const GlFence&) = delete;
    GLsync get() const { return sync_; }
    explicit operator bool() const { return sync_ != nullptr; }
    void reset();

private:
    GLsync sync_ = nullptr;
    std::uint64_t generation_ = 0;
};

// Gives a GL object its label (shown by GL debuggers and in debug messages).
void set_gl_label(GLenum identifier, GLuint name, const std::string& label);

}  // namespace corvanite::gpu
