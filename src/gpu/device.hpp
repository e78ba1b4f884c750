#pragma once
// The device and its queue: one call creates one labelled object. Misuse (a wrong
// binding, an impossible descriptor) stops with a clear message rather than drawing a
// black frame; a shader that does not build is an error value with the GL log.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "gpu/binding.hpp"
#include "gpu/commands.hpp"
#include "gpu/instance.hpp"
#include "gpu/pipeline.hpp"
#include "gpu/resources.hpp"
#include "gpu/types.hpp"

namespace corvanite::gpu {

struct DeviceShared;

class Device {
public:
    Device();
    ~Device();
    Device(Device&&) noexcept;
    Device& operator=(Device&&) noexcept;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& label() const;
    const DeviceLimits& limits() const;

    Buffer create_buffer(const BufferDescriptor& desc) const;
    // A buffer whose first bytes are `contents` (the rest zero).
    Buffer create_buffer_init(const BufferDescriptor& desc, std::span<const std::byte> contents) const;
    Texture create_texture(const TextureDescriptor& desc) const;
    Sampler create_sampler(const SamplerDescriptor& desc) const;
    BindGroupLayout create_bind_group_layout(std::string label, std::vector<BindGroupLayoutEntry> entries) const;
    // Every layout entry must be given exactly once, with a resource of its kind.
    BindGroup create_bind_group(std::string label, const BindGroupLayout& layout,
                                const std::vector<BindGroupEntry>& entries) const;
    PipelineLayout create_pipeline_layout(std::string label, std::vector<const BindGroupLayout*> groups) const;
    ShaderModule create_shader_module(std::string label, std::string text) const;
    Result<RenderPipeline> create_render_pipeline(const RenderPipelineDescriptor& desc) const;
    CommandEncoder create_command_encoder(std::string label) const;

    // Blocks until the GPU has finished all submitted work, then resolves pending buffer
    // maps (their callbacks run here). Error when the wait fails.
    Result<void> poll_wait() const;

    // Pass timing for measurements: while on, every render pass records GL timestamps at
    // its start and end. `take_pass_times` waits for the GPU and returns (label, ns) per
    // pass since the last call. Labels must be string literals (they are kept as views).
    void set_pass_timing(bool enabled) const;
    std::vector<std::pair<std::string_view, double>> take_pass_times() const;

    DeviceShared& shared() const { return *shared_; }

private:
    friend class Adapter;
    std::shared_ptr<DeviceShared> shared_;
};

class Queue {
public:
    Queue() = default;
    Queue(Queue&&) noexcept = default;
    Queue& operator=(Queue&&) noexcept = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Stops when the range lies outside the buffer or the buffer lacks CopyDst.
    void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const;
    template <typename T>
    void write_value(const Buffer& buffer, std::uint64_t offset, const T& value) const {
        write_buffer(buffer, offset, std::as_bytes(std::span<const T, 1>(&value, 1)));
    }
    // Writes a whole texture from tightly packed pixels in GL row order.
    void write_texture(const Texture& texture, std::span<const std::byte> pixels) const;
    void submit(CommandBuffer buffer) const;

private:
    friend class Adapter;
    std::shared_ptr<DeviceShared> shared_;
};

}  // namespace corvanite::gpu
