#pragma once
// Command encoders and render passes.
//
// Commands run on the GL context as they are recorded; submitting a finished encoder
// flushes. Queue writes therefore land in recording order, which differs from WebGPU only
// for a buffer written through the queue after a pass that read it in the same encoder,
// and nothing here does that. Every pass sets all GL state it depends on from the
// pipeline record at each draw, never inheriting state from an earlier pass.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/binding.hpp"
#include "gpu/pipeline.hpp"
#include "gpu/resources.hpp"

namespace corvanite::gpu {

struct DeviceShared;

struct RenderPassColorAttachment {
    const TextureView* view = nullptr;
    LoadOp load = LoadOp::Clear;
    Color clear_value{};
    StoreOp store = StoreOp::Store;
};

// Up to four colour attachments, held in place (a pass allocates nothing).
class ColorAttachments {
public:
    ColorAttachments() = default;
    ColorAttachments(std::initializer_list<RenderPassColorAttachment> list) {
        for (const auto& a : list) {
            if (count_ < items_.size()) {
                items_[count_++] = a;
            } else {
                overflow_ = true;
            }
        }
    }
    std::size_t size() const { return overflow_ ? items_.size() + 1 : count_; }
    bool empty() const { return count_ == 0; }
    const RenderPassColorAttachment& operator[](std::size_t i) const { return items_[i]; }

private:
    std::array<RenderPassColorAttachment, 4> items_{};
    std::size_t count_ = 0;
    bool overflow_ = false;
};

struct RenderPassDescriptor {
    std::string_view label;
    ColorAttachments color_attachments;
    // Writes to sRGB targets are encoded (shader maths is linear). Off only for passes
    // whose colours are already encoded (the GUI).
    bool srgb_encode = true;
};

class CommandBuffer {
public:
    CommandBuffer() = default;
    CommandBuffer(CommandBuffer&&) noexcept = default;
    CommandBuffer& operator=(CommandBuffer&&) noexcept = default;
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;
    const std::string& label() const { return label_; }

private:
    friend class CommandEncoder;
    std::string label_;
};

class RenderPass {
public:
    RenderPass() = default;
    ~RenderPass();
    RenderPass(RenderPass&& other) noexcept;
    RenderPass& operator=(RenderPass&& other) noexcept;
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    void set_pipeline(const RenderPipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group);
    // The buffer a pipeline's vertex buffer layout `slot` reads, from its start.
    void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer);
    // Limits the following draws of the pass to the rectangle of `width` x `height` pixels
    // whose top-left pixel is (x, y), counted from the target's top-left corner; the whole
    // target until set. The rectangle is cut to the target.
    void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    // Draws without vertex buffers; stops with a clear message when no pipeline is set or
    // a bind group of the pipeline's layout is missing or incompatible.
    void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
              std::uint32_t first_instance = 0);
    // Ends the pass (also done by the destructor).
    void end();

    std::uint32_t target_width() const { return width_; }
    std::uint32_t target_height() const { return height_; }

private:
    friend class CommandEncoder;
    bool* open_flag_ = nullptr;  // the device's "a pass is open" flag
    DeviceShared* device_ = nullptr;
    const RenderPipeline* pipeline_ = nullptr;
    std::array<const BindGroup*, 4> groups_{};
    std::array<const Buffer*, kMaxVertexBuffers> vertex_buffers_{};
    std::array<TextureFormat, 4> formats_{};
    std::size_t format_count_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    bool srgb_encode_ = true;
    bool scissored_ = false;
    std::array<std::uint32_t, 4> scissor_{};  // x, y from the top, width, height
};

class CommandEncoder {
public:
    CommandEncoder() = default;
    ~CommandEncoder();
    CommandEncoder(CommandEncoder&& other) noexcept;
    CommandEncoder& operator=(CommandEncoder&& other) noexcept;
    CommandEncoder(const CommandEncoder&) = delete;
    CommandEncoder& operator=(const CommandEncoder&) = delete;

    // Stops when another pass is still open (GL draws into one framebuffer at a time),
    // an attachment is missing, or the attachments differ in size.
    RenderPass begin_render_pass(const RenderPassDescriptor& desc);

    // Copies the texture's width x height pixels into the buffer at `offset`,
    // `bytes_per_row` per row in GL row order (the bottom row first). WebGPU's rules are
    // checked: bytes_per_row a multiple of 256 and at least a pixel row, rows_per_image at
    // least the height, the buffer large enough; BGRA formats arrive in BGRA byte order.
    void copy_texture_to_buffer(const Texture& texture, const Buffer& buffer, std::uint64_t offset,
                                std::uint32_t bytes_per_row, std::uint32_t rows_per_image, std::uint32_t width,
                                std::uint32_t height);

    // Stops when a pass is still open.
    CommandBuffer finish();

    const std::string& label() const { return label_; }

private:
    friend class Device;
    DeviceShared* device_ = nullptr;
    std::string label_;
    bool finished_ = false;
};

}  // namespace corvanite::gpu
