/*
 * Implements the device and queue. Each create_* call checks its descriptor against the device
 * limits or the bind group layout and calls misuse, which throws, on any violation; only then does
 * it make and label the GL object. Layouts sort their entries by binding and count them per kind.
 * create_pipeline_layout gives each group base slots equal to the running totals of earlier
 * groups, and BindGroup::apply places each resource at a base plus its per-kind local index.
 * Buffer maps wait in DeviceShared::pending_maps until poll_wait resolves them. Pass-timing query
 * pairs are read by take_pass_times and recycled through free_queries.
 */
#include "gpu/device.hpp"

#include <epoxy/gl.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/contract.hpp"
#include "gpu/debug_checks.hpp"
#include "gpu/gl_context.hpp"
#include "gpu/pixel_store.hpp"

namespace corvanite::gpu {

// Query names still held in timings join free_queries so that one glDeleteQueries frees them all;
// a pair whose end is 0 adds only its begin. Nothing is deleted when no context is alive
// (generation 0).
DeviceShared::~DeviceShared() {
    for (const auto& t : timings) {
        free_queries.push_back(t.begin);
        if (t.end != 0) {
            free_queries.push_back(t.end);
        }
    }
    if (!free_queries.empty() && gl_live_generation() != 0) {
        glDeleteQueries(GLsizei(free_queries.size()), free_queries.data());
    }
}

namespace {

bool is_buffer(BindingType t) {
    return t == BindingType::UniformBuffer || t == BindingType::StorageBuffer ||
           t == BindingType::ReadOnlyStorageBuffer;
}
bool is_texture(BindingType t) { return t == BindingType::FilterableTexture || t == BindingType::UnfilterableTexture; }

// The kind of GL object a binding names, as the debug checks record it.
GlDeleter gl_kind(BindingType t) {
    // The deleter function pointer is the kind key that gl_record_name used for the name, so this
    // must pick the same deleter as the GlName that owns it.
    return is_buffer(t) ? gl_delete::buffer : is_texture(t) ? gl_delete::texture : gl_delete::sampler;
}
const char* kind_noun(BindingType t) { return is_buffer(t) ? "buffer" : is_texture(t) ? "texture" : "sampler"; }

GLenum gl_wrap(AddressMode m) {
    switch (m) {
        case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
        case AddressMode::Repeat: return GL_REPEAT;
        case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
    }
    return GL_CLAMP_TO_EDGE;
}

}  // namespace

Device::Device() = default;
Device::~Device() = default;
Device::Device(Device&&) noexcept = default;
Device& Device::operator=(Device&&) noexcept = default;

const std::string& Device::label() const { return shared_->label; }
const DeviceLimits& Device::limits() const { return shared_->limits; }

Buffer Device::create_buffer(const BufferDescriptor& desc) const {
    // Checked before any GL call, so a rejected descriptor creates no GL object.
    if (desc.size > shared_->limits.max_buffer_size) {
        misuse(fmt::format("buffer \"{}\" of {} bytes exceeds the device's maximum buffer size", desc.label,
                           desc.size));
    }
    Buffer buffer;
    buffer.state_ = std::make_unique<BufferMapState>();
    auto& s = *buffer.state_;
    s.desc = desc;
    s.device = shared_;
    GLuint name = 0;
    glGenBuffers(1, &name);
    s.name = GlBuffer(name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    // Buffers the CPU maps for reading get a stream-read hint; all others are hinted as dynamic
    // draw. This only affects the driver's placement, not behaviour.
    const GLenum hint = (desc.usage & BufferUsage::MapRead) != 0 ? GL_STREAM_READ : GL_DYNAMIC_DRAW;
    // At least one byte: GL allows empty stores, WebGPU bindings do not.
    const auto bytes = static_cast<GLsizeiptr>(std::max<std::uint64_t>(desc.size, 4));
    // Example: a size of 0 allocates 4 bytes, and a size of 100 allocates 100. desc.size stays the
    // logical size used by every bounds check.
    glBufferData(GL_COPY_WRITE_BUFFER, bytes, nullptr, hint);
    // Zero-filled like a new WebGPU buffer.
    glClearBufferData(GL_COPY_WRITE_BUFFER, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    set_gl_label(GL_BUFFER, name, desc.label);
    return buffer;
}

Buffer Device::create_buffer_init(const BufferDescriptor& desc, std::span<const std::byte> contents) const {
    // Longer contents are rejected; shorter ones leave the tail zero, as cleared by create_buffer.
    if (contents.size() > desc.size) {
        misuse(fmt::format("initial contents of {} bytes exceed buffer \"{}\" of {} bytes", contents.size(), desc.label,
                           desc.size));
    }
    Buffer buffer = create_buffer(desc);
    if (!contents.empty()) {
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer.gl_name());
        glBufferSubData(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(contents.size()), contents.data());
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
    return buffer;
}

Texture Device::create_texture(const TextureDescriptor& desc) const {
    // Each side is checked on its own against the 2-D limit; with a limit of 8192, 8192x1 passes
    // and 8193x1 stops.
    if (desc.width > shared_->limits.max_texture_dimension_2d || desc.height > shared_->limits.max_texture_dimension_2d) {
        misuse(fmt::format("texture \"{}\" of {}x{} exceeds the device's maximum 2-D size", desc.label, desc.width,
                           desc.height));
    }
    return TextureFactory::create(desc);
}

Sampler Device::create_sampler(const SamplerDescriptor& desc) const {
    Sampler sampler;
    GLuint name = 0;
    glGenSamplers(1, &name);
    sampler.name_ = GlSampler(name);
    sampler.label_ = desc.label;
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GLint(gl_wrap(desc.address_u)));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GLint(gl_wrap(desc.address_v)));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, GLint(gl_wrap(desc.address_w)));
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, desc.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
    // The min and mipmap filters together pick one of four GL modes; for example, Linear min with
    // Nearest mipmap gives GL_LINEAR_MIPMAP_NEAREST. The initial value is always overwritten.
    GLenum min = GL_NEAREST_MIPMAP_NEAREST;
    if (desc.min_filter == FilterMode::Linear) {
        min = desc.mipmap_filter == FilterMode::Linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    } else {
        min = desc.mipmap_filter == FilterMode::Linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    }
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GLint(min));
    glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, desc.lod_min_clamp);
    glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, desc.lod_max_clamp);
    set_gl_label(GL_SAMPLER, name, desc.label);
    return sampler;
}

BindGroupLayout Device::create_bind_group_layout(std::string label, std::vector<BindGroupLayoutEntry> entries) const {
    // Sorting makes duplicate bindings adjacent for the check below. It also fixes the order that
    // compatible_with compares entry by entry and that create_bind_group assigns local indices in.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.binding < b.binding; });
    auto shape = std::make_shared<BindGroupLayoutShape>();
    std::uint32_t samplers = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && entries[i].binding == entries[i - 1].binding) {
            misuse(fmt::format("bind group layout \"{}\" has binding {} twice", label, entries[i].binding));
        }
        const BindingType t = entries[i].type;
        // UniformBuffer counts as uniform, the other buffer types as storage, the two texture
        // types as textures, and anything else as a sampler.
        if (t == BindingType::UniformBuffer) {
            ++shape->uniform_count;
        } else if (is_buffer(t)) {
            ++shape->storage_count;
        } else if (is_texture(t)) {
            ++shape->texture_count;
        } else {
            ++samplers;
        }
    }
    // apply pairs the group's one sampler with every texture unit the group uses, so a second
    // sampler could not be honoured.
    if (samplers > 1) {
        misuse(fmt::format("bind group layout \"{}\" has {} samplers; GL pairs one sampler with a group's textures",
                           label, samplers));
    }
    shape->label = std::move(label);
    shape->entries = std::move(entries);
    BindGroupLayout layout;
    layout.shape_ = std::move(shape);
    return layout;
}

// Shapes match when their sorted entries agree in count and, pair by pair, in binding and type.
// Labels and other entry fields are not compared.
bool BindGroupLayoutShape::compatible_with(const BindGroupLayoutShape& other) const {
    if (this == &other) {
        return true;
    }
    if (entries.size() != other.entries.size()) {
        return false;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].binding != other.entries[i].binding || entries[i].type != other.entries[i].type) {
            return false;
        }
    }
    return true;
}

BindGroup Device::create_bind_group(std::string label, const BindGroupLayout& layout,
                                    const std::vector<BindGroupEntry>& entries) const {
    BindGroup group;
    group.layout_ = layout.shape();
    // With the counts equal, a duplicate or unknown binding in entries leaves some layout binding
    // unmatched, which the find_if below catches.
    if (entries.size() != layout.entries().size()) {
        misuse(fmt::format("bind group \"{}\" gives {} entries, its layout \"{}\" has {}", label, entries.size(),
                           layout.label(), layout.entries().size()));
    }
    std::uint32_t uniform_i = 0;
    std::uint32_t storage_i = 0;
    std::uint32_t texture_i = 0;
    // Walks the layout in binding order, so each kind's local indices follow binding order.
    // Example: uniforms at bindings 0 and 3 and storage at 1 get uniform locals 0 and 1 and
    // storage local 0.
    for (const auto& le : layout.entries()) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.binding == le.binding; });
        if (it == entries.end()) {
            misuse(fmt::format("bind group \"{}\" lacks binding {} of its layout \"{}\"", label, le.binding,
                               layout.label()));
        }
        BindGroup::Bound b;
        b.type = le.type;
        if (is_buffer(le.type)) {
            const auto* res = std::get_if<BufferBinding>(&it->resource);
            // A buffer whose GL name is 0 owns no GL object and is rejected like a missing one.
            if (res == nullptr || res->buffer == nullptr || res->buffer->gl_name() == 0) {
                misuse(fmt::format("bind group \"{}\" binding {} needs a buffer", label, le.binding));
            }
            const std::uint32_t need =
                le.type == BindingType::UniformBuffer ? BufferUsage::Uniform : BufferUsage::Storage;
            if ((res->buffer->usage() & need) == 0) {
                misuse(fmt::format("buffer \"{}\" bound at binding {} of \"{}\" lacks the usage for it",
                                   res->buffer->label(), le.binding, label));
            }
            // WebGPU's minimum binding offset alignment (also at least GL's on every driver here).
            if (res->offset % 256 != 0) {
                misuse(fmt::format("bind group \"{}\" binding {} offset {} is not a multiple of 256", label, le.binding,
                                   res->offset));
            }
            b.name = res->buffer->gl_name();
            b.offset = res->offset;
            // A size of 0 means up to the end; for a 1024-byte buffer at offset 256, that binds
            // 768 bytes.
            b.size = res->size != 0 ? res->size : res->buffer->size() - res->offset;
            if (b.offset + b.size > res->buffer->size()) {
                misuse(fmt::format("bind group \"{}\" binding {} lies outside buffer \"{}\"", label, le.binding,
                                   res->buffer->label()));
            }
            b.local_index = le.type == BindingType::UniformBuffer ? uniform_i++ : storage_i++;
        } else if (is_texture(le.type)) {
            const auto* res = std::get_if<const TextureView*>(&it->resource);
            if (res == nullptr || *res == nullptr || (*res)->gl_texture() == 0) {
                misuse(fmt::format("bind group \"{}\" binding {} needs a texture view", label, le.binding));
            }
            b.name = (*res)->gl_texture();
            b.local_index = texture_i++;
        } else {
            const auto* res = std::get_if<const Sampler*>(&it->resource);
            if (res == nullptr || *res == nullptr || (*res)->gl_name() == 0) {
                misuse(fmt::format("bind group \"{}\" binding {} needs a sampler", label, le.binding));
            }
            b.name = (*res)->gl_name();
            // Samplers take no slot of their own. The group keeps the name for apply to pair with
            // its textures, and the layout check allows at most one.
            group.sampler_ = b.name;
        }
        // Recorded now so that check_resources_live can later tell this object from a newer one GL
        // has given the same name.
        b.serial = gl_recorded_serial(gl_kind(le.type), b.name);
        group.bound_.push_back(b);
    }
    group.label_ = std::move(label);
    return group;
}

// Under the debug checks: every object the group names is still the one it was made with.
void BindGroup::check_resources_live() const {
    // Index i of bound_ matches layout_->entries[i] because bound_ was filled in layout entry
    // order.
    for (std::size_t i = 0; i < bound_.size(); ++i) {
        const Bound& b = bound_[i];
        if (gl_recorded_serial(gl_kind(b.type), b.name) != b.serial) {
            misuse(fmt::format("bind group \"{}\" binding {} names a {} that was destroyed", label_,
                               layout_->entries[i].binding, kind_noun(b.type)));
        }
    }
}

// Buffers go to base plus local index on their GL target. Each texture goes to unit texture_base
// plus local index with the group's sampler, which is 0 when the group has none. Sampler entries
// bind nothing here.
void BindGroup::apply(std::uint32_t uniform_base, std::uint32_t storage_base, std::uint32_t texture_base) const {
    if (debug_checks()) {
        check_resources_live();
    }
    for (const Bound& b : bound_) {
        switch (b.type) {
            case BindingType::UniformBuffer:
                glBindBufferRange(GL_UNIFORM_BUFFER, uniform_base + b.local_index, b.name, GLintptr(b.offset),
                                  GLsizeiptr(b.size));
                break;
            case BindingType::StorageBuffer:
            case BindingType::ReadOnlyStorageBuffer:
                glBindBufferRange(GL_SHADER_STORAGE_BUFFER, storage_base + b.local_index, b.name, GLintptr(b.offset),
                                  GLsizeiptr(b.size));
                break;
            case BindingType::FilterableTexture:
            case BindingType::UnfilterableTexture:
                glActiveTexture(GL_TEXTURE0 + texture_base + b.local_index);
                glBindTexture(GL_TEXTURE_2D, b.name);
                glBindSampler(texture_base + b.local_index, sampler_);
                break;
            default:
                break;
        }
    }
    // Leaves unit 0 active whatever units the loop touched.
    glActiveTexture(GL_TEXTURE0);
}

PipelineLayout Device::create_pipeline_layout(std::string label, std::vector<const BindGroupLayout*> groups) const {
    if (groups.size() > shared_->limits.max_bind_groups) {
        misuse(fmt::format("pipeline layout \"{}\" has {} bind groups, more than {}", label, groups.size(),
                           shared_->limits.max_bind_groups));
    }
    PipelineLayout layout;
    for (const BindGroupLayout* g : groups) {
        contract(g != nullptr, "pipeline layout with an empty bind group layout");
        // A group's bases are the totals of the groups before it; groups with 2 and then 1 uniform
        // buffers get uniform bases 0 and 2, for a total of 3.
        layout.groups_.push_back({g->shape(), layout.uniform_total_, layout.storage_total_, layout.texture_total_});
        layout.uniform_total_ += g->uniform_count();
        layout.storage_total_ += g->storage_count();
        layout.texture_total_ += g->texture_count();
    }
    layout.label_ = std::move(label);
    return layout;
}

ShaderModule Device::create_shader_module(std::string label, std::string text) const {
    ShaderModule module;
    module.label_ = std::move(label);
    module.text_ = std::move(text);
    return module;
}

CommandEncoder Device::create_command_encoder(std::string label) const {
    CommandEncoder encoder;
    // A non-owning pointer: the encoder does not keep the device's shared state alive.
    encoder.device_ = shared_.get();
    encoder.label_ = std::move(label);
    return encoder;
}

Result<void> Device::poll_wait() const {
    glFinish();
    // Callbacks may start new maps; resolve the ones pending now.
    std::vector<BufferMapState*> pending;
    // Swapping empties pending_maps first, so maps started by callbacks land in the fresh list for
    // the next poll_wait instead of this loop.
    pending.swap(shared_->pending_maps);
    for (BufferMapState* s : pending) {
        s->map_pending = false;
        glBindBuffer(GL_COPY_READ_BUFFER, s->name.get());
        // Maps the whole store, at least 4 bytes as in create_buffer, read-only. Unbinding the
        // target afterwards does not end the mapping, and a null pointer reports Error.
        void* ptr = glMapBufferRange(GL_COPY_READ_BUFFER, 0, GLsizeiptr(std::max<std::uint64_t>(s->desc.size, 4)),
                                     GL_MAP_READ_BIT);
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        s->mapped = static_cast<const std::byte*>(ptr);
        // Taken out and cleared before the call, so a callback that starts a new map can install
        // its own callback without it being wiped.
        auto callback = std::move(s->callback);
        s->callback = nullptr;
        if (callback) {
            callback(ptr != nullptr ? MapStatus::Success : MapStatus::Error);
        }
    }
    return {};
}

void Device::set_pass_timing(bool enabled) const { shared_->timing = enabled; }

// GL_QUERY_RESULT blocks until each timestamp is ready, and the difference is in nanoseconds. Both
// query names return to free_queries for reuse.
std::vector<std::pair<std::string_view, double>> Device::take_pass_times() const {
    std::vector<std::pair<std::string_view, double>> out;
    for (const auto& t : shared_->timings) {
        GLuint64 begin = 0;
        GLuint64 end = 0;
        glGetQueryObjectui64v(t.begin, GL_QUERY_RESULT, &begin);
        glGetQueryObjectui64v(t.end, GL_QUERY_RESULT, &end);
        out.emplace_back(t.label, double(end - begin));
        shared_->free_queries.push_back(t.begin);
        shared_->free_queries.push_back(t.end);
    }
    shared_->timings.clear();
    return out;
}

// ---------------------------------------------------------------- queue

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const {
    if ((buffer.usage() & BufferUsage::CopyDst) == 0) {
        misuse(fmt::format("queue write to buffer \"{}\" without CopyDst usage", buffer.label()));
    }
    // Validated before the empty check, so an empty write still needs CopyDst and an offset no
    // greater than the size.
    if (offset + data.size() > buffer.size()) {
        misuse(fmt::format("queue write of {} bytes at {} lies outside buffer \"{}\" of {} bytes", data.size(), offset,
                           buffer.label(), buffer.size()));
    }
    if (data.empty()) {
        return;
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer.gl_name());
    glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(data.size()), data.data());
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

void Queue::write_texture(const Texture& texture, std::span<const std::byte> pixels) const {
    // For example, 64x32 pixels at 4 bytes per pixel need exactly 8192 bytes; any other length
    // stops.
    const std::size_t need = std::size_t(texture.width()) * texture.height() * bytes_per_pixel(texture.format());
    if (pixels.size() != need) {
        misuse(fmt::format("texture write of {} bytes to \"{}\", which holds {}", pixels.size(), texture.label(), need));
    }
    const GlFormat f = gl_format(texture.format());
    // An unpack alignment of 1 reads rows whose byte length is not a multiple of 4 without
    // padding, matching the size check above.
    const PixelStoreScope tightly_packed(PixelStoreScope::Direction::Unpack, 1);
    glBindTexture(GL_TEXTURE_2D, texture.gl_name());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(texture.width()), GLsizei(texture.height()),
                    is_bgra(texture.format()) ? GL_BGRA : f.pixel_format, f.pixel_type, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The command buffer is dropped unused; submit only flushes the GL command stream.
void Queue::submit(CommandBuffer /*buffer*/) const { glFlush(); }

}  // namespace corvanite::gpu
