#pragma once
// The Chroma 2 scene's GPU objects: its render pipeline, the helix storage buffer, the scene
// uniform buffer and their bind group. Present once `create_gpu_resources` has run.
//
// The pipeline's group 0 is the host's globals layout, group 1 the scene layout "chroma disk
// 2 scene layout": binding 0 the helix (read-only storage, storage block 0 in GLSL), binding 1
// the scene uniforms (uniform block 1), both for the fragment stage.
//
// Group 2, the table layout "chroma disk 2 table layout", holds what the scene adds to
// those objects for speed: binding 0 the per-frame angle table (uniform block 2 in GLSL,
// see angle_table.hpp), filled on the CPU from the helix and the scene uniforms at upload.
//
// Besides the full program ("chroma disk 2 render pipeline", every layer), the scene builds
// one pipeline per set of layer switches (layer_switches.hpp) that the frames keep for a
// while, "chroma disk 2 layer variant pipeline" and the switches in hex, from the shader
// module "chroma disk 2 layer variant shader" with the same layout, and draws each frame
// with the one its upload picked.

#include <array>
#include <bitset>
#include <span>
#include <string>

#include "core/error.hpp"
#include "gpu/binding.hpp"
#include "gpu/device.hpp"
#include "gpu/pipeline.hpp"
#include "gpu/resources.hpp"
#include "scene/chroma_disk2/angle_table.hpp"
#include "scene/chroma_disk2/layer_switches.hpp"
#include "scene/chroma_disk2/rim_tiles.hpp"
#include "scene/chroma_disk2/scene_uniforms.hpp"
#include "scene/scene.hpp"

namespace corvanite {

// The pipelines of fewer layers, built when the frames' layers have stayed the same for a
// while and kept.
struct Chroma2LayerVariants {
    static constexpr std::size_t kCount = std::size_t(1) << kLayerSwitchCount;
    std::string shader_text;  // the module text with every layer, preceded by the switches
    gpu::TextureFormat format = gpu::TextureFormat::Rgba8UnormSrgb;
    std::array<gpu::RenderPipeline, kCount> built;  // by switches; empty until built
    std::bitset<kCount> failed;                     // not built (logged); never tried again
    std::uint32_t frames_before_building = 24;      // uploads with the same layers before a build
    std::uint32_t frames_held = 120;                // uploads a layer stays wanted after its last need
    std::array<std::uint32_t, kLayerSwitchCount> frames_left{};  // per layer, of `frames_held`
    std::uint32_t wanted = kAllLayers;              // the layers of the latest uploads
    std::uint32_t wanted_frames = 0;                // how many uploads in a row wanted them
    bool started = false;                           // an upload has been made
    std::uint32_t needed = kAllLayers;              // the layers of the frame last uploaded
    std::uint32_t picked = kAllLayers;              // the variant the next draw uses
    std::uint32_t outside_picked = kAllLayers;      // the one for the tiles that miss the rim's ring
    std::uint32_t current_picked = kAllLayers;      // the one that draws the current's boxes again
    std::array<UniformVec4, kAttackTraceSlots> current_boxes{};  // of the frame last uploaded
    RimReach rim{};                                              // of the frame last uploaded
};

struct Chroma2GpuResources {
    gpu::BindGroupLayout scene_layout;    // "chroma disk 2 scene layout"
    gpu::PipelineLayout pipeline_layout;  // "chroma disk 2 pipeline layout"
    gpu::RenderPipeline pipeline;         // "chroma disk 2 render pipeline"
    gpu::Buffer helix_buffer;             // "chroma disk 2 helix buffer", 5184 bytes
    gpu::Buffer uniform_buffer;           // "chroma disk 2 uniform buffer", 20336 bytes
    gpu::BindGroup bind_group;            // "chroma disk 2 bind group"
    gpu::BindGroupLayout table_layout;    // "chroma disk 2 table layout"
    gpu::Buffer table_buffer;             // "chroma disk 2 angle table buffer"
    gpu::BindGroup table_bind_group;      // "chroma disk 2 table bind group"
    Chroma2LayerVariants variants;
};

// The shader module's text: the five bin constants, the shared prelude, the disk's helper
// chunks and its body. Error when an embedded file is missing (a broken build).
Result<std::string> chroma2_shader_text();

// Creates every object. Errors: a device whose uniform blocks cannot hold the 20336-byte
// scene uniforms, a missing shader file, or a pipeline that does not build (with the GL log).
Result<Chroma2GpuResources> create_chroma2_gpu_resources(const SceneGpuSetup& setup);

// Writes the helix (kHelixBufferBytes), the packed uniforms (kSceneUniformsBytes) and the
// angle table made from both (kAngleTableBytes), each at offset 0, and picks the pipeline
// of the layers this frame draws (building it with `device` the first time).
void upload_chroma2_buffers(Chroma2GpuResources& resources, const gpu::Device& device, const gpu::Queue& queue,
                            std::span<const float> helix, const SceneUniforms& uniforms);

// Records the scene's draws: the full-screen triangle with the globals at group 0, with the
// pipeline the last upload picked, cut into runs of tiles where the tiles that miss the
// rim's ring take one without the rim's layers; and where those leave the melodic current
// out, the triangle again with one that has it, cut to the pixels each drawing slot's box
// can hold within the tiles drawn without it.
void draw_chroma2(const Chroma2GpuResources& resources, gpu::RenderPass& pass, const gpu::BindGroup& globals);

}  // namespace corvanite
