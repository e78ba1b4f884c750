#pragma once
// "Chroma" (id `chroma_disk`): a chroma disk drawn in one fragment shader from the newest
// rows of the constant-Q magnitude and octave-fold feature rings. It takes every default of the
// scene interface and does not scale (render scale 1.0).
//
// The CPU side lives here (id, name, requests, controls and their panel); the GPU part, the
// per-frame update and the draw live in chroma_scene_gpu.cpp.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gpu/device.hpp"
#include "scene/chroma_disk/chroma_disk_params.hpp"
#include "scene/scene.hpp"

namespace corvanite {

// The scene's GPU objects, present once `create_gpu_resources` has run.
struct ChromaDiskGpu {
    gpu::BindGroupLayout params_layout;
    gpu::PipelineLayout pipeline_layout;
    gpu::ShaderModule module;
    gpu::RenderPipeline pipeline;
    gpu::Buffer quad_buffer;  // two triangles covering clip space: position and colour, 24 bytes each
    std::uint64_t quad_buffer_size = 0;
    gpu::Buffer params_buffer;  // ChromaDiskUniforms
    gpu::BindGroup params_bind_group;
};

// The shader text: the shared prelude and feature-ring chunk, then the Chroma shader.
std::string chroma_disk_shader_text();

class ChromaScene final : public Scene {
public:
    // Default controls, no GPU part, fold_average_drive 0.
    static std::unique_ptr<Scene> boxed();

    std::string_view id() const override { return "chroma_disk"; }
    std::string_view display_name() const override { return "Chroma"; }
    // CqtMagnitudeStereo for the feature ring only, CqtOctaveFoldStereo with 8 hops of history;
    // constant-Q read out during its warm-up; no globals without a bound history.
    const SceneRequirements& analysis_subscriptions() const override { return requirements_; }
    float render_scale() const override { return 1.0f; }
    bool set_render_scale(float) override { return false; }
    Result<void> create_gpu_resources(const SceneGpuSetup& setup) override;
    void update(const SceneUpdateContext& context) override;
    void draw(gpu::RenderPass& pass, const SceneDrawContext& context) override;
    void settings_ui() override;
    // Errors carry the contexts "serialize Chroma controls" / "deserialize Chroma controls".
    Result<nlohmann::json> serialize_controls() const override;
    Result<void> deserialize_controls(const nlohmann::json& value) override;

    ChromaDiskParams params;
    float fold_average_drive = 0.0f;
    std::optional<ChromaDiskGpu> gpu;

private:
    static SceneRequirements build_requirements();
    // Writes the uniform block from the controls and the fold drive (needs the GPU part).
    void upload_params(const gpu::Queue& queue) const;

    SceneRequirements requirements_ = build_requirements();
};

}  // namespace corvanite
