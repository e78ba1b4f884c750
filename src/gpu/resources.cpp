/*
 * Implements the owning GPU objects on top of GL names. A buffer's state lives on the heap as a
 * BufferMapState. map_read_async puts its address on the device's pending-map list. mapped_range
 * exposes the mapped bytes, and unmap or the state's destructor releases the GL mapping. Textures
 * get immutable single-level storage, are cleared to zero through a temporary framebuffer and are
 * labelled, and views copy a texture's name, format and size.
 */
#include "gpu/resources.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <vector>

#include "core/contract.hpp"
#include "gpu/gl_context.hpp"

namespace corvanite::gpu {

// Leaving the device's pending list comes first, so the device never reaches a destroyed state. If
// the device is already gone, the lock fails and there is no list left to edit. The GL unmap runs
// only while a mapping is open and the GL name is still alive.
BufferMapState::~BufferMapState() {
    if (auto shared = device.lock()) {
        auto& pending = shared->pending_maps;
        pending.erase(std::remove(pending.begin(), pending.end(), this), pending.end());
    }
    if (mapped != nullptr && name.alive()) {
        glBindBuffer(GL_COPY_READ_BUFFER, name.get());
        glUnmapBuffer(GL_COPY_READ_BUFFER);
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
    }
}

Buffer::Buffer() = default;
Buffer::~Buffer() = default;
Buffer::Buffer(Buffer&&) noexcept = default;
Buffer& Buffer::operator=(Buffer&&) noexcept = default;

const std::string& Buffer::label() const {
    // A static empty string keeps the returned reference valid for an empty buffer.
    static const std::string empty;
    return state_ ? state_->desc.label : empty;
}
std::uint64_t Buffer::size() const { return state_ ? state_->desc.size : 0; }
std::uint32_t Buffer::usage() const { return state_ ? state_->desc.usage : 0; }
GLuint Buffer::gl_name() const { return state_ ? state_->name.get() : 0; }

// The buffer must exist, carry MapRead and be neither mapped nor pending. The raw state pointer
// goes on the device's list, so the state must keep its heap address until the map completes or
// the destructor removes it.
void Buffer::map_read_async(std::function<void(MapStatus)> callback) {
    contract(state_ != nullptr, "map of an empty buffer");
    contract((state_->desc.usage & BufferUsage::MapRead) != 0, "buffer mapped for reading lacks MapRead usage");
    contract(!state_->map_pending && state_->mapped == nullptr, "buffer is already mapped or being mapped");
    state_->map_pending = true;
    state_->callback = std::move(callback);
    auto shared = state_->device.lock();
    contract(shared != nullptr, "buffer mapped after its device was destroyed");
    shared->pending_maps.push_back(state_.get());
}

// The span covers the whole buffer: a 256-byte buffer gives 256 bytes from the mapped pointer.
std::span<const std::byte> Buffer::mapped_range() const {
    if (!state_ || state_->mapped == nullptr) {
        return {};
    }
    return {state_->mapped, static_cast<std::size_t>(state_->desc.size)};
}

// Clearing mapped empties mapped_range and keeps the destructor from unmapping a second time.
void Buffer::unmap() {
    if (!state_ || state_->mapped == nullptr) {
        return;
    }
    glBindBuffer(GL_COPY_READ_BUFFER, state_->name.get());
    glUnmapBuffer(GL_COPY_READ_BUFFER);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    state_->mapped = nullptr;
}

// The BGRA formats share their RGBA counterpart's storage. The final return is reached only by a
// value outside the enum.
GlFormat gl_format(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Unorm:
        case TextureFormat::Bgra8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case TextureFormat::Rgba8UnormSrgb:
        case TextureFormat::Bgra8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case TextureFormat::Rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
        case TextureFormat::R32Float: return {GL_R32F, GL_RED, GL_FLOAT};
        case TextureFormat::Rgba32Float: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
        case TextureFormat::Rg11b10Float: return {GL_R11F_G11F_B10F, GL_RGB, GL_FLOAT};
    }
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

// The view borrows the GL name and owns nothing.
TextureView Texture::create_view() const {
    TextureView view;
    view.label_ = desc_.label;
    view.texture_ = name_.get();
    view.format_ = desc_.format;
    view.width_ = desc_.width;
    view.height_ = desc_.height;
    return view;
}

namespace {

// Fills a new texture with zeros through a framebuffer of its own, so no buffer of its size
// is made and uploaded. Every format here can be rendered to. The draw framebuffer bound
// before comes back.
void clear_to_zero(GLuint texture) {
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // A clear obeys the scissor test and the colour mask: neither may hide part of the texture.
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, zero);
    // The earlier draw binding is restored before the temporary framebuffer is deleted.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
    glDeleteFramebuffers(1, &framebuffer);
}

}  // namespace

// The texture is bound only for the storage call and is then unbound to 0, not restored.
Texture TextureFactory::create(const TextureDescriptor& desc) {
    contract(desc.width > 0 && desc.height > 0, "texture size must be at least 1 by 1");
    Texture texture;
    texture.desc_ = desc;
    GLuint name = 0;
    glGenTextures(1, &name);
    texture.name_ = GlTexture(name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexStorage2D(GL_TEXTURE_2D, 1, gl_format(desc.format).internal_format, static_cast<GLsizei>(desc.width),
                   static_cast<GLsizei>(desc.height));
    glBindTexture(GL_TEXTURE_2D, 0);
    // Zero-filled like a new WebGPU texture (GL leaves new storage undefined).
    clear_to_zero(name);
    set_gl_label(GL_TEXTURE, name, desc.label);
    return texture;
}

}  // namespace corvanite::gpu
