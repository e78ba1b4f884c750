/*
 * Runs each command on the GL context at the moment it is recorded. A RenderPass only remembers
 * the pipeline, bind groups and vertex buffers set since it began; each draw checks them against
 * the pipeline and then sets every piece of GL state again before drawing. begin_render_pass
 * attaches the views to the device's shared pass framebuffer, clears them and raises the device's
 * pass_open flag; end() lowers it and resets the state. Only one pass may be open at a time, and
 * copies and finish() are refused until it ends. With device timing on, a pass records a GL
 * timestamp query when it begins and another when it ends.
 */
#include "gpu/commands.hpp"

#include <epoxy/gl.h>

#include <fmt/format.h>

#include "core/contract.hpp"
#include "gpu/gl_context.hpp"
#include "gpu/pixel_store.hpp"

namespace corvanite::gpu {

namespace {

// Reuses a query name from the device's free list when one is there, otherwise generates a new
// one, then records the GPU time into it. The caller keeps the returned name in a timing record.
GLuint timestamp(DeviceShared& device) {
    GLuint query = 0;
    if (device.free_queries.empty()) {
        glGenQueries(1, &query);
    } else {
        query = device.free_queries.back();
        device.free_queries.pop_back();
    }
    glQueryCounter(query, GL_TIMESTAMP);
    return query;
}

// Only entries of type StorageBuffer count. draw() uses the answer to decide whether a memory
// barrier must follow.
bool has_writable_storage(const BindGroupLayoutShape& layout) {
    for (const BindGroupLayoutEntry& entry : layout.entries) {
        if (entry.type == BindingType::StorageBuffer) {
            return true;
        }
    }
    return false;
}

// Every way a later command may read or write a buffer that a draw's shaders wrote: as
// vertices, uniforms or storage of a later draw, through queue writes, maps and reads, and
// as the target of a texture-to-buffer copy.
constexpr GLbitfield kAfterStorageWrites = GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT | GL_UNIFORM_BARRIER_BIT |
                                           GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT |
                                           GL_PIXEL_BUFFER_BARRIER_BIT;

// Returned only for a value outside the enum's cases.
GLenum gl_factor(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero: return GL_ZERO;
        case BlendFactor::One: return GL_ONE;
        case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
        case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::DstAlpha: return GL_DST_ALPHA;
        case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    }
    return GL_ONE;
}

// Returned only for a value outside the enum's cases.
GLenum gl_op(BlendOperation op) {
    switch (op) {
        case BlendOperation::Add: return GL_FUNC_ADD;
        case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
        case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
        case BlendOperation::Min: return GL_MIN;
        case BlendOperation::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

}  // namespace

// ---------------------------------------------------------------- render pass

RenderPass::~RenderPass() { end(); }

// Takes over the open flag and leaves the source with none, so only this pass's end() or
// destructor closes the pass and resets GL state.
RenderPass::RenderPass(RenderPass&& other) noexcept
    : open_flag_(std::exchange(other.open_flag_, nullptr)),
      device_(other.device_),
      pipeline_(other.pipeline_),
      groups_(other.groups_),
      vertex_buffers_(other.vertex_buffers_),
      formats_(other.formats_),
      format_count_(other.format_count_),
      width_(other.width_),
      height_(other.height_),
      srgb_encode_(other.srgb_encode_),
      scissored_(other.scissored_),
      scissor_(other.scissor_) {}

RenderPass& RenderPass::operator=(RenderPass&& other) noexcept {
    if (this != &other) {
        // Ends this pass first. Otherwise the device's pass_open flag would stay raised with
        // nothing left able to lower it.
        end();
        open_flag_ = std::exchange(other.open_flag_, nullptr);
        device_ = other.device_;
        pipeline_ = other.pipeline_;
        groups_ = other.groups_;
        vertex_buffers_ = other.vertex_buffers_;
        formats_ = other.formats_;
        format_count_ = other.format_count_;
        width_ = other.width_;
        height_ = other.height_;
        srgb_encode_ = other.srgb_encode_;
        scissored_ = other.scissored_;
        scissor_ = other.scissor_;
    }
    return *this;
}

// Compares the target count and each target's format with the pass attachments. No GL call happens
// here; the pipeline's state is applied at each draw.
void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
    contract(open_flag_ != nullptr, "render pass used after it ended");
    if (pipeline.targets().size() != format_count_) {
        misuse(fmt::format("render pipeline \"{}\" has {} colour targets, the pass {}", pipeline.label(),
                           pipeline.targets().size(), format_count_));
    }
    for (std::size_t i = 0; i < format_count_; ++i) {
        if (pipeline.targets()[i].format != formats_[i]) {
            misuse(fmt::format("render pipeline \"{}\" target {} is {}, the pass attachment {}", pipeline.label(), i,
                               format_name(pipeline.targets()[i].format), format_name(formats_[i])));
        }
    }
    pipeline_ = &pipeline;
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group) {
    contract(open_flag_ != nullptr, "render pass used after it ended");
    // Only checks the slot range. Whether the group fits the pipeline's layout is checked at draw,
    // since the pipeline may change after this call.
    contract(index < groups_.size(), "bind group index beyond the device's bind groups");
    groups_[index] = &group;
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer) {
    contract(open_flag_ != nullptr, "render pass used after it ended");
    contract(slot < vertex_buffers_.size(), "vertex buffer slot beyond the device's vertex buffers");
    vertex_buffers_[slot] = &buffer;
}

// Clamps to the target. Example: target width 1920, x = 1900, width = 100 gives left 1900 and
// width min(100, 20) = 20. An x beyond the target gives left = width_ and a width of 0. left never
// exceeds width_, so the unsigned subtraction cannot wrap.
void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    contract(open_flag_ != nullptr, "render pass used after it ended");
    const std::uint32_t left = std::min(x, width_);
    const std::uint32_t top = std::min(y, height_);
    scissor_ = {left, top, std::min(width, width_ - left), std::min(height, height_ - top)};
    scissored_ = true;
}

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
    contract(open_flag_ != nullptr, "render pass used after it ended");
    if (pipeline_ == nullptr) {
        misuse("draw without a render pipeline");
    }
    // Checks and applies every bind group the pipeline's layout names. Slots beyond the pipeline's
    // group count are ignored.
    const RenderPipeline& p = *pipeline_;
    const auto& groups = p.groups();
    bool writes_storage = false;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Accumulated over all groups, so one layout with a storage buffer is enough to require
        // the barrier after the draw.
        writes_storage = writes_storage || has_writable_storage(*groups[g].layout);
        const BindGroup* bound = groups_[g];
        if (bound == nullptr) {
            misuse(fmt::format("draw with render pipeline \"{}\" lacks bind group {}", p.label(), g));
        }
        if (!bound->layout()->compatible_with(*groups[g].layout)) {
            misuse(fmt::format("bind group \"{}\" at group {} does not match layout \"{}\" of render pipeline \"{}\"",
                               bound->label(), g, groups[g].layout->label, p.label()));
        }
        // Each group binds at the bases its pipeline layout gave it, so two groups never overlap
        // within a GL binding namespace.
        bound->apply(groups[g].uniform_base, groups[g].storage_base, groups[g].texture_base);
    }
    // Every piece of state the draw depends on comes from the pipeline record.
    glUseProgram(p.gl_program());
    if (p.vertex_buffers().empty()) {
        // A draw with no vertex buffers still needs some vertex array bound, so the device's empty
        // one is used.
        glBindVertexArray(device_->empty_vertex_array.get());
    } else {
        glBindVertexArray(p.gl_vertex_array());
        for (std::size_t slot = 0; slot < p.vertex_buffers().size(); ++slot) {
            const Buffer* buffer = vertex_buffers_[slot];
            if (buffer == nullptr) {
                misuse(fmt::format("draw with render pipeline \"{}\" lacks vertex buffer {}", p.label(), slot));
            }
            if ((buffer->usage() & BufferUsage::Vertex) == 0) {
                misuse(fmt::format("buffer \"{}\" set as vertex buffer {} lacks Vertex usage", buffer->label(), slot));
            }
            // Always binds from offset 0, using the stride from the pipeline's vertex buffer
            // layout. Slots beyond the pipeline's count are left untouched.
            glBindVertexBuffer(GLuint(slot), buffer->gl_name(), 0, GLsizei(p.vertex_buffers()[slot].array_stride));
        }
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    if (scissored_) {
        // GL counts rows from the bottom.
        glEnable(GL_SCISSOR_TEST);
        // Example: target height 1080, scissor y = 100, height 200 gives a GL bottom edge of 1080
        // − 100 − 200 = 780.
        glScissor(GLint(scissor_[0]), GLint(height_ - scissor_[1] - scissor_[3]), GLsizei(scissor_[2]),
                  GLsizei(scissor_[3]));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    glDisable(GL_MULTISAMPLE);
    glFrontFace(p.front_face() == FrontFace::Ccw ? GL_CCW : GL_CW);
    if (p.cull_mode() == CullMode::None) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(p.cull_mode() == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    if (srgb_encode_) {
        glEnable(GL_FRAMEBUFFER_SRGB);
    } else {
        glDisable(GL_FRAMEBUFFER_SRGB);
    }
    for (std::size_t i = 0; i < p.targets().size(); ++i) {
        const ColorTargetState& t = p.targets()[i];
        const GLuint idx = GLuint(i);
        if (t.blend_enabled) {
            glEnablei(GL_BLEND, idx);
            glBlendFuncSeparatei(idx, gl_factor(t.blend.color.src), gl_factor(t.blend.color.dst),
                                 gl_factor(t.blend.alpha.src), gl_factor(t.blend.alpha.dst));
            glBlendEquationSeparatei(idx, gl_op(t.blend.color.operation), gl_op(t.blend.alpha.operation));
        } else {
            glDisablei(GL_BLEND, idx);
        }
        // Bits 1, 2, 4 and 8 of write_mask enable red, green, blue and alpha.
        glColorMaski(idx, (t.write_mask & 1) != 0, (t.write_mask & 2) != 0, (t.write_mask & 4) != 0,
                     (t.write_mask & 8) != 0);
    }
    // Always draws a triangle list.
    glDrawArraysInstancedBaseInstance(GL_TRIANGLES, GLint(first_vertex), GLsizei(vertex_count), GLsizei(instance_count),
                                      first_instance);
    if (writes_storage) {
        // GL orders shader writes to buffers before nothing that follows unless asked to.
        glMemoryBarrier(kAfterStorageWrites);
    }
}

// Safe to call twice, because a pass that has ended or been moved from has no open flag.
void RenderPass::end() {
    if (open_flag_ == nullptr) {
        return;
    }
    *open_flag_ = false;
    open_flag_ = nullptr;
    // Restores the full colour mask and turns blending off on each attachment, so later clears and
    // copies are not masked by the last pipeline's state.
    for (std::size_t i = 0; i < format_count_; ++i) {
        glColorMaski(GLuint(i), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisablei(GL_BLEND, GLuint(i));
    }
    for (std::size_t i = 0; i < format_count_; ++i) {
        // Detaches the views, so the shared framebuffer no longer refers to their textures once
        // the pass is over.
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_TEXTURE_2D, 0, 0);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glUseProgram(0);
    // Closes the debug group that begin_render_pass pushed.
    glPopDebugGroup();
    // The end query is filled only when the last record still lacks one, so an earlier record is
    // never overwritten.
    if (device_->timing && !device_->timings.empty() && device_->timings.back().end == 0) {
        device_->timings.back().end = timestamp(*device_);
    }
}

// ---------------------------------------------------------------- encoder

CommandEncoder::~CommandEncoder() = default;

// Leaves the source without a device, so any later use of it fails the contract.
CommandEncoder::CommandEncoder(CommandEncoder&& other) noexcept
    : device_(std::exchange(other.device_, nullptr)),
      label_(std::move(other.label_)),
      finished_(other.finished_) {}

CommandEncoder& CommandEncoder::operator=(CommandEncoder&& other) noexcept {
    if (this != &other) {
        device_ = std::exchange(other.device_, nullptr);
        label_ = std::move(other.label_);
        finished_ = other.finished_;
    }
    return *this;
}

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) {
    contract(device_ != nullptr && !finished_, "render pass on a finished or empty command encoder");
    if (device_->pass_open) {
        misuse(fmt::format("render pass \"{}\" begun while another pass is open", desc.label));
    }
    // ColorAttachments reports a size of 5 when more than four attachments were listed, so this
    // check catches that case too.
    if (desc.color_attachments.empty() || desc.color_attachments.size() > 4) {
        misuse(fmt::format("render pass \"{}\" has {} colour attachments (1 to 4)", desc.label,
                           desc.color_attachments.size()));
    }
    RenderPass pass;
    pass.device_ = device_;
    pass.srgb_encode_ = desc.srgb_encode;
    glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, GLsizei(desc.label.size()), desc.label.data());
    // The record starts with an end of 0 until end() fills it.
    if (device_->timing) {
        device_->timings.push_back({desc.label, timestamp(*device_), 0});
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, device_->pass_framebuffer.get());
    std::array<GLenum, 4> draw_buffers{};
    const std::size_t n = desc.color_attachments.size();
    for (std::size_t i = 0; i < n; ++i) {
        const TextureView* view = desc.color_attachments[i].view;
        // A view whose texture name is 0 counts as missing.
        if (view == nullptr || view->gl_texture() == 0) {
            misuse(fmt::format("render pass \"{}\" attachment {} has no texture view", desc.label, i));
        }
        // The first attachment sets the pass size and the viewport; every other attachment must
        // match it.
        if (i == 0) {
            pass.width_ = view->width();
            pass.height_ = view->height();
        } else if (view->width() != pass.width_ || view->height() != pass.height_) {
            misuse(fmt::format("render pass \"{}\" attachments differ in size", desc.label));
        }
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_TEXTURE_2D,
                               view->gl_texture(), 0);
        draw_buffers[i] = GLenum(GL_COLOR_ATTACHMENT0 + i);
        // These formats are what set_pipeline later compares each pipeline target against.
        pass.formats_[pass.format_count_++] = view->format();
    }
    glDrawBuffers(GLsizei(n), draw_buffers.data());
    const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        misuse(fmt::format("render pass \"{}\" attachments are incomplete (0x{:04x})", desc.label, status));
    }
    glViewport(0, 0, GLsizei(pass.width_), GLsizei(pass.height_));
    if (desc.srgb_encode) {
        glEnable(GL_FRAMEBUFFER_SRGB);
    } else {
        glDisable(GL_FRAMEBUFFER_SRGB);
    }
    glDisable(GL_SCISSOR_TEST);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = desc.color_attachments[i];
        // glClearBufferfv honours the colour mask, so the mask is opened fully first. Attachments
        // that load keep their contents.
        if (a.load == LoadOp::Clear) {
            glColorMaski(GLuint(i), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            const GLfloat c[4] = {GLfloat(a.clear_value.r), GLfloat(a.clear_value.g), GLfloat(a.clear_value.b),
                                  GLfloat(a.clear_value.a)};
            glClearBufferfv(GL_COLOR, GLint(i), c);
        }
    }
    // The flag is raised only after every check has passed.
    device_->pass_open = true;
    pass.open_flag_ = &device_->pass_open;
    return pass;
}

void CommandEncoder::copy_texture_to_buffer(const Texture& texture, const Buffer& buffer, std::uint64_t offset,
                                            std::uint32_t bytes_per_row, std::uint32_t rows_per_image,
                                            std::uint32_t width, std::uint32_t height) {
    contract(device_ != nullptr && !finished_, "copy on a finished or empty command encoder");
    if (device_->pass_open) {
        misuse(fmt::format("texture copy recorded by encoder \"{}\" while a pass is open", label_));
    }
    const std::uint32_t bpp = bytes_per_pixel(texture.format());
    if (bpp != 4) {
        misuse(fmt::format("texture copy of \"{}\": only 4-byte formats can be copied", texture.label()));
    }
    // These checks follow WebGPU's copy rules, even though GL would accept other values.
    if (bytes_per_row % 256 != 0) {
        misuse(fmt::format("texture copy of \"{}\": bytes per row {} is not a multiple of 256", texture.label(),
                           bytes_per_row));
    }
    if (std::uint64_t(width) * bpp > bytes_per_row) {
        misuse(fmt::format("texture copy of \"{}\": bytes per row {} is smaller than a row of {} pixels",
                           texture.label(), bytes_per_row, width));
    }
    if (rows_per_image < height || width > texture.width() || height > texture.height()) {
        misuse(fmt::format("texture copy of \"{}\": extent {}x{} does not fit", texture.label(), width, height));
    }
    if ((texture.usage() & TextureUsage::CopySrc) == 0 || (buffer.usage() & BufferUsage::CopyDst) == 0) {
        misuse(fmt::format("texture copy of \"{}\" into \"{}\" lacks CopySrc or CopyDst usage", texture.label(),
                           buffer.label()));
    }
    // The last row needs only its pixels, not a whole stride. Example: offset 0, bytes_per_row
    // 7680, width 1920, height 1080 gives 7680 × 1079 + 7680 = 8,294,400 bytes. A height of 0
    // needs no bytes at all.
    const std::uint64_t needed = height == 0 ? 0 : offset + std::uint64_t(bytes_per_row) * (height - 1) + width * bpp;
    if (needed > buffer.size()) {
        misuse(fmt::format("texture copy of \"{}\" needs {} bytes of buffer \"{}\", which has {}", texture.label(),
                           needed, buffer.label(), buffer.size()));
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, device_->read_framebuffer.get());
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.gl_name(), 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    {
        // Rows of bytes_per_row bytes into the buffer at `offset`.
        const PixelStoreScope into_buffer(PixelStoreScope::Direction::Pack, 4, GLint(bytes_per_row / bpp),
                                          buffer.gl_name());
        // Reading in the texture's own channel order makes BGRA textures arrive as BGRA bytes.
        glReadPixels(0, 0, GLsizei(width), GLsizei(height), is_bgra(texture.format()) ? GL_BGRA : GL_RGBA,
                     GL_UNSIGNED_BYTE, reinterpret_cast<void*>(static_cast<std::uintptr_t>(offset)));
    }
    // Detaches the texture and unbinds, so the read framebuffer does not keep the texture
    // attached.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Makes no GL call, since the commands have already run. The CommandBuffer carries only the label.
CommandBuffer CommandEncoder::finish() {
    contract(device_ != nullptr && !finished_, "finish of a finished or empty command encoder");
    if (device_->pass_open) {
        misuse(fmt::format("command encoder \"{}\" finished while a pass is open", label_));
    }
    finished_ = true;
    CommandBuffer buffer;
    buffer.label_ = label_;
    return buffer;
}

}  // namespace corvanite::gpu
