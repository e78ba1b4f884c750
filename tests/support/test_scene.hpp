/*
 * Implements a minimal Scene whose public fields let a test set its colours, render scale,
 * post-processing flag and requirements, and count its draws. create_gpu_resources builds the
 * layouts, shader module, pipeline, a 32-byte uniform buffer and its bind group, and keeps the
 * queue; it must run before draw, which uploads both colours and records a three-vertex draw.
 * TestScenes wraps one such scene in a SceneManager and keeps a raw pointer to it for tests to
 * inspect.
 */
#pragma once
// A trivial scene for renderer tests and benchmarks: a mark colour over the top-left
// quarter of its target and a background colour elsewhere, both from its own uniform
// block at group 1 (after the globals at group 0), drawn as one full-screen triangle.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gpu/device.hpp"
#include "gpu/shader_sources.hpp"
#include "graphics/feature_rings.hpp"
#include "scene/scene.hpp"
#include "scene/scene_manager.hpp"
#include "scene/scene_views.hpp"
#include "support/gpu_harness.hpp"

namespace corvanite::testing {

// The block layout must match what draw() writes: two std140 vec4s, background then mark, 32 bytes
// in all.
inline constexpr const char* kTestSceneFragmentStage = R"(
#ifdef CORVANITE_FRAGMENT_STAGE
layout(std140, binding = 1) uniform TestColors {
    vec4 background;
    vec4 mark;
} colors;
in vec2 clip;
layout(location = 0) out vec4 out_color;
void fs_main() {
    // The globals are read so the block stays active (resolution is never zero).
    bool in_mark = clip.x < 0.0 && clip.y > 0.0 && globals.resolution.x > 0.0;
    out_color = in_mark ? colors.mark : colors.background;
}
#endif
)";

class TestScene : public Scene {
public:
    std::array<float, 4> background{0.0f, 0.0f, 1.0f, 1.0f};
    std::array<float, 4> mark{1.0f, 0.0f, 0.0f, 1.0f};
    float scale = 1.0f;
    bool post_processing = true;
    // Incremented once per draw call, so a test can count how many times draw ran.
    int draws = 0;
    SceneRequirements requirements{{}, false, true};
    FeatureRingRows rows{};

    std::string_view id() const override { return "test_scene"; }
    std::string_view display_name() const override { return "Test"; }
    const SceneRequirements& analysis_subscriptions() const override { return requirements; }
    FeatureRingRows required_gpu_history_rows() const override { return rows; }
    bool uses_post_processing() const override { return post_processing; }
    float render_scale() const override { return scale; }
    bool set_render_scale(float s) override {
        scale = s;
        return true;
    }
    Result<void> create_gpu_resources(const SceneGpuSetup& setup) override {
        // Layout 0 of the pipeline is the setup's globals layout and layout 1 the scene's own,
        // matching the group indices set in draw().
        own_layout_ = setup.device.create_bind_group_layout(
            "test scene layout", {{0, gpu::ShaderStage::Fragment, gpu::BindingType::UniformBuffer}});
        layout_ = setup.device.create_pipeline_layout("test scene pipeline layout",
                                                      {&setup.globals_layout, &own_layout_});
        module_ = setup.device.create_shader_module(
            "test scene shader",
            gpu::assemble_module_text({}, {*shaders::find("common/scene_prelude.glsl"), kClipTriangleVertexStage},
                                      kTestSceneFragmentStage));
        auto pipeline = setup.device.create_render_pipeline(
            {"test scene pipeline", &layout_, &module_, "vs_main", "fs_main", {opaque_target(setup.surface_format)}});
        // On failure the error is passed on and queue_ stays null, so draw must not be called on a
        // scene whose setup failed.
        if (!pipeline) {
            return std::unexpected(std::move(pipeline.error()));
        }
        pipeline_ = std::move(*pipeline);
        // 32 bytes hold the eight floats written by draw; CopyDst allows the queue writes into it.
        colors_ = setup.device.create_buffer(
            {"test scene colors", 32, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
        bind_group_ =
            setup.device.create_bind_group("test scene bind group", own_layout_, {{0, gpu::BufferBinding{&colors_}}});
        queue_ = &setup.queue;
        return {};
    }
    void update(const SceneUpdateContext&) override {}
    // Colours are uploaded on every draw, so a test may change background or mark between frames
    // without recreating resources; the write goes through the queue saved at setup.
    void draw(gpu::RenderPass& pass, const SceneDrawContext& context) override {
        ++draws;
        std::array<float, 8> values{background[0], background[1], background[2], background[3],
                                    mark[0],       mark[1],       mark[2],       mark[3]};
        queue_->write_value(colors_, 0, values);
        pass.set_pipeline(pipeline_);
        pass.set_bind_group(0, *context.resources.globals_bind_group);
        pass.set_bind_group(1, bind_group_);
        pass.draw(3);
    }
    void settings_ui() override {}
    Result<nlohmann::json> serialize_controls() const override { return nlohmann::json::object(); }
    Result<void> deserialize_controls(const nlohmann::json&) override { return {}; }

    const gpu::RenderPipeline& pipeline() const { return pipeline_; }

private:
    gpu::BindGroupLayout own_layout_;
    gpu::PipelineLayout layout_;
    gpu::ShaderModule module_;
    gpu::RenderPipeline pipeline_;
    gpu::Buffer colors_;
    gpu::BindGroup bind_group_;
    const gpu::Queue* queue_ = nullptr;
};

// A manager holding one test scene, and views for it.
struct TestScenes {
    // The raw pointer is taken before ownership moves into the list; it stays valid as long as
    // manager owns the scene.
    TestScenes() {
        std::vector<std::unique_ptr<Scene>> list;
        auto owned = std::make_unique<TestScene>();
        scene = owned.get();
        list.push_back(std::move(owned));
        manager = std::make_unique<SceneManager>(std::move(list), 0);
        views.epoch = AnalysisEpoch::at(0, 48000.0f, 512);
    }
    TestScene* scene = nullptr;
    std::unique_ptr<SceneManager> manager;
    SceneViews views;
};

}  // namespace corvanite::testing
