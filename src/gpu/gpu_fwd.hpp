#pragma once
// Names of the GPU layer's objects, for headers that only pass them along (the scene
// interface, contexts handed to scenes). The layer itself lives beside this file: a small
// set of move-only owners in WebGPU's shape over OpenGL 4.3 core.

#include <cstdint>

namespace corvanite::gpu {

class Instance;
class Surface;
class Adapter;
class Device;
class Queue;
class Buffer;
class Texture;
class TextureView;
class Sampler;
class BindGroupLayout;
class BindGroup;
class PipelineLayout;
class ShaderModule;
class RenderPipeline;
class CommandEncoder;
class RenderPass;

enum class TextureFormat : std::uint32_t;

}  // namespace corvanite::gpu
