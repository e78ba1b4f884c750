#pragma once
// Buffers, textures, texture views and samplers: move-only owners that keep their label.
// New buffers and textures are zero-filled, as in WebGPU. Textures keep GL's row order:
// row 0 is the bottom row of the image.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "gpu/gl_types.hpp"

#include "gpu/gl_name.hpp"
#include "gpu/types.hpp"

namespace corvanite::gpu {

struct DeviceShared;
struct BufferMapState;

enum class MapStatus : std::uint8_t { Success, Error };

class Buffer {
public:
    Buffer();
    ~Buffer();
    Buffer(Buffer&&) noexcept;
    Buffer& operator=(Buffer&&) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    const std::string& label() const;
    std::uint64_t size() const;
    std::uint32_t usage() const;
    GLuint gl_name() const;

    // Asks for the whole buffer to be mapped for reading (the buffer needs MapRead).
    // The callback runs inside the device's next poll, after the GPU finished the work
    // submitted before it.
    void map_read_async(std::function<void(MapStatus)> callback);
    // The mapped bytes; empty unless a map succeeded and no unmap followed.
    std::span<const std::byte> mapped_range() const;
    void unmap();

private:
    friend class Device;
    std::unique_ptr<BufferMapState> state_;  // on the heap: the device's pending-map list points at it
};

class TextureView {
public:
    TextureView() = default;
    TextureView(TextureView&&) noexcept = default;
    TextureView& operator=(TextureView&&) noexcept = default;
    TextureView(const TextureView&) = delete;
    TextureView& operator=(const TextureView&) = delete;

    const std::string& label() const { return label_; }
    GLuint gl_texture() const { return texture_; }
    TextureFormat format() const { return format_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    friend class Texture;
    std::string label_;
    GLuint texture_ = 0;  // borrowed from the texture, which must outlive the view
    TextureFormat format_ = TextureFormat::Rgba8Unorm;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

class Texture {
public:
    Texture() = default;
    Texture(Texture&&) noexcept = default;
    Texture& operator=(Texture&&) noexcept = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // The default view (the whole texture).
    TextureView create_view() const;

    const std::string& label() const { return desc_.label; }
    std::uint32_t width() const { return desc_.width; }
    std::uint32_t height() const { return desc_.height; }
    TextureFormat format() const { return desc_.format; }
    std::uint32_t usage() const { return desc_.usage; }
    GLuint gl_name() const { return name_.get(); }

private:
    friend class Device;
    friend struct TextureFactory;
    GlTexture name_;
    TextureDescriptor desc_;
};

class Sampler {
public:
    Sampler() = default;
    Sampler(Sampler&&) noexcept = default;
    Sampler& operator=(Sampler&&) noexcept = default;
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    const std::string& label() const { return label_; }
    GLuint gl_name() const { return name_.get(); }

private:
    friend class Device;
    GlSampler name_;
    std::string label_;
};

// The GL storage of a format: internal format, and the pixel format and type of uploads.
struct GlFormat {
    GLenum internal_format;
    GLenum pixel_format;
    GLenum pixel_type;
};
GlFormat gl_format(TextureFormat format);

// Creates a zero-filled texture (one mip level) without a Device, for the surface.
struct TextureFactory {
    static Texture create(const TextureDescriptor& desc);
};

}  // namespace corvanite::gpu
