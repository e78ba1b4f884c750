#pragma once
// Bind group layouts, bind groups and pipeline layouts, flattened onto GL's binding
// namespaces (see BindingType in types.hpp for the rule). Shaders state the flattened
// index with `layout(binding = N)`; pipeline creation checks that they agree.
//
// A bind group borrows the GL names of its resources: the buffers, views' textures and
// samplers must outlive it. Under the debug checks, binding a group whose resource was
// destroyed stops with a clear message (see debug_checks.hpp).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "gpu/gl_types.hpp"

#include "gpu/resources.hpp"
#include "gpu/types.hpp"

namespace corvanite::gpu {

// What a bind group layout says, shared by the layout, its bind groups, the pipeline
// layouts and the pipelines made from it, so that moving any of these owners never leaves
// another pointing at a moved-from record.
struct BindGroupLayoutShape {
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;  // sorted by binding number
    std::uint32_t uniform_count = 0;
    std::uint32_t storage_count = 0;
    std::uint32_t texture_count = 0;

    // Same entries: bind groups made on one can be used where the other is expected.
    bool compatible_with(const BindGroupLayoutShape& other) const;
};

class BindGroupLayout {
public:
    BindGroupLayout() = default;
    BindGroupLayout(BindGroupLayout&&) noexcept = default;
    BindGroupLayout& operator=(BindGroupLayout&&) noexcept = default;
    BindGroupLayout(const BindGroupLayout&) = delete;
    BindGroupLayout& operator=(const BindGroupLayout&) = delete;

    const std::string& label() const { return shape_->label; }
    // Entries sorted by binding number.
    const std::vector<BindGroupLayoutEntry>& entries() const { return shape_->entries; }
    std::uint32_t uniform_count() const { return shape_->uniform_count; }
    std::uint32_t storage_count() const { return shape_->storage_count; }
    std::uint32_t texture_count() const { return shape_->texture_count; }
    bool compatible_with(const BindGroupLayout& other) const { return shape_->compatible_with(*other.shape_); }
    const std::shared_ptr<const BindGroupLayoutShape>& shape() const { return shape_; }

private:
    friend class Device;
    std::shared_ptr<const BindGroupLayoutShape> shape_ = std::make_shared<const BindGroupLayoutShape>();
};

// One resource of a bind group.
struct BufferBinding {
    const Buffer* buffer = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;  // 0: the rest of the buffer
};
using BindingResource = std::variant<BufferBinding, const TextureView*, const Sampler*>;

struct BindGroupEntry {
    std::uint32_t binding = 0;
    BindingResource resource;
};

class BindGroup {
public:
    BindGroup() = default;
    BindGroup(BindGroup&&) noexcept = default;
    BindGroup& operator=(BindGroup&&) noexcept = default;
    BindGroup(const BindGroup&) = delete;
    BindGroup& operator=(const BindGroup&) = delete;

    const std::string& label() const { return label_; }
    const BindGroupLayoutShape* layout() const { return layout_.get(); }

    // Binds every resource at `bases` (uniform, storage, texture unit) of its group.
    void apply(std::uint32_t uniform_base, std::uint32_t storage_base, std::uint32_t texture_base) const;

private:
    friend class Device;
    void check_resources_live() const;
    struct Bound {
        BindingType type = BindingType::UniformBuffer;
        GLuint name = 0;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint32_t local_index = 0;  // index within its namespace in this group
        std::uint64_t serial = 0;       // of the named object, under the debug checks (gl_name.hpp)
    };
    std::string label_;
    std::shared_ptr<const BindGroupLayoutShape> layout_;
    std::vector<Bound> bound_;  // in layout order
    GLuint sampler_ = 0;
};

class PipelineLayout {
public:
    PipelineLayout() = default;
    PipelineLayout(PipelineLayout&&) noexcept = default;
    PipelineLayout& operator=(PipelineLayout&&) noexcept = default;
    PipelineLayout(const PipelineLayout&) = delete;
    PipelineLayout& operator=(const PipelineLayout&) = delete;

    struct Group {
        std::shared_ptr<const BindGroupLayoutShape> layout;
        std::uint32_t uniform_base = 0;
        std::uint32_t storage_base = 0;
        std::uint32_t texture_base = 0;
    };
    const std::string& label() const { return label_; }
    const std::vector<Group>& groups() const { return groups_; }
    std::uint32_t uniform_total() const { return uniform_total_; }
    std::uint32_t storage_total() const { return storage_total_; }
    std::uint32_t texture_total() const { return texture_total_; }

private:
    friend class Device;
    std::string label_;
    std::vector<Group> groups_;
    std::uint32_t uniform_total_ = 0;
    std::uint32_t storage_total_ = 0;
    std::uint32_t texture_total_ = 0;
};

}  // namespace corvanite::gpu
