#pragma once
// Plain records and enums of the GPU layer: formats, usages, binding kinds, samplers,
// colours and the descriptors that create objects. Descriptors have defaults in the
// manner of WebGPU: fill in what differs.

#include <cstdint>
#include <string>
#include <string_view>

#include "gpu/gpu_fwd.hpp"

namespace corvanite::gpu {

// Texture formats the program uses. The 8-bit BGRA formats are stored as RGBA; only a
// copy to a buffer sees their byte order (it reads them back as BGRA).
enum class TextureFormat : std::uint32_t {
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Bgra8Unorm,
    Bgra8UnormSrgb,
    Rgba16Float,
    R32Float,
    Rgba32Float,
    Rg11b10Float,  // offered by no surface here; stands for a format that cannot be captured
};

// The debug form, e.g. "Rgba8UnormSrgb".
std::string_view format_name(TextureFormat format);
// Colour values stored sRGB-encoded (sampling decodes, rendering encodes).
bool is_srgb(TextureFormat format);
bool is_bgra(TextureFormat format);
std::uint32_t bytes_per_pixel(TextureFormat format);

// Usage flags (bit sets).
namespace BufferUsage {
inline constexpr std::uint32_t MapRead = 1u << 0;
inline constexpr std::uint32_t CopySrc = 1u << 2;
inline constexpr std::uint32_t CopyDst = 1u << 3;
inline constexpr std::uint32_t Uniform = 1u << 6;
inline constexpr std::uint32_t Storage = 1u << 7;
}  // namespace BufferUsage

namespace TextureUsage {
inline constexpr std::uint32_t CopySrc = 1u << 0;
inline constexpr std::uint32_t CopyDst = 1u << 1;
inline constexpr std::uint32_t TextureBinding = 1u << 2;
inline constexpr std::uint32_t RenderAttachment = 1u << 4;
}  // namespace TextureUsage

namespace ShaderStage {
inline constexpr std::uint32_t Vertex = 1u << 0;
inline constexpr std::uint32_t Fragment = 1u << 1;
inline constexpr std::uint32_t Compute = 1u << 2;
inline constexpr std::uint32_t All = Vertex | Fragment | Compute;
}  // namespace ShaderStage

enum class PresentMode : std::uint8_t { Fifo, Immediate };
enum class CompositeAlphaMode : std::uint8_t { Opaque, PreMultiplied, PostMultiplied, Inherit };
std::string_view present_mode_name(PresentMode mode);
std::string_view alpha_mode_name(CompositeAlphaMode mode);

struct Color {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 1.0;
};

// ---- buffers, textures, samplers ----

struct BufferDescriptor {
    std::string label;
    std::uint64_t size = 0;
    std::uint32_t usage = 0;
};

struct TextureDescriptor {
    std::string label;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::uint32_t usage = 0;  // one mip level, one sample, 2-D
};

enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };

struct SamplerDescriptor {
    std::string label;
    AddressMode address_u = AddressMode::ClampToEdge;
    AddressMode address_v = AddressMode::ClampToEdge;
    AddressMode address_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
    FilterMode mipmap_filter = FilterMode::Nearest;
    float lod_min_clamp = 0.0f;
    float lod_max_clamp = 32.0f;
};

// ---- binding ----

// What one layout entry holds. Flattening to GL: each entry takes the next index of its
// namespace, walking the pipeline layout's groups in order and each group's entries in
// order: uniform buffers -> uniform block bindings, storage buffers -> shader storage
// block bindings, textures -> texture units. A sampler takes no index: it is bound to
// the texture units of its own group's textures (so a group holds at most one sampler).
enum class BindingType : std::uint8_t {
    UniformBuffer,
    StorageBuffer,          // read-write
    ReadOnlyStorageBuffer,
    FilterableTexture,      // float 2-D texture, filterable, not multisampled
    UnfilterableTexture,
    FilteringSampler,
    NonFilteringSampler,
};

struct BindGroupLayoutEntry {
    std::uint32_t binding = 0;
    std::uint32_t visibility = ShaderStage::All;
    BindingType type = BindingType::UniformBuffer;
};

// ---- pipelines ----

enum class BlendFactor : std::uint8_t { Zero, One, SrcAlpha, OneMinusSrcAlpha, DstAlpha, OneMinusDstAlpha };
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
    BlendFactor src = BlendFactor::One;
    BlendFactor dst = BlendFactor::Zero;
    BlendOperation operation = BlendOperation::Add;
};

struct BlendState {
    BlendComponent color;
    BlendComponent alpha;
};

struct ColorTargetState {
    TextureFormat format = TextureFormat::Rgba8UnormSrgb;
    bool blend_enabled = false;  // off: the source replaces the target
    BlendState blend;
    std::uint32_t write_mask = 0xf;  // r, g, b, a
};

enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class CullMode : std::uint8_t { None, Front, Back };

// ---- passes ----

enum class LoadOp : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store, Discard };

}  // namespace corvanite::gpu
