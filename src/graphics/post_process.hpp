#pragma once
// The renderer's full-screen passes: screen phosphor (afterglow with bloom and bleed over
// a pair of history textures), scene scale (enlarges a scene drawn at a reduced size) and
// the capture blit (shows a captured frame on the surface). One triangle each, no vertex
// buffers, one bind group, colour targets in the surface format, no blending.

#include <cstdint>
#include <optional>

#include "core/error.hpp"
#include "gpu/device.hpp"

namespace corvanite {

// The phosphor uniform block (std140, 32 bytes).
struct ScreenPhosphorUniforms {
    float frame[4];    // width, height, delta time (s, >= 0), strength [0, 1]
    float effects[4];  // decay ms [15, 5000], bloom [0, 1], bleed [0, 1], bleed blend per frame
};
static_assert(sizeof(ScreenPhosphorUniforms) == 32);

// The phosphor controls of the panel.
struct ScreenPhosphorSettings {
    bool screen_phosphor_enabled = false;
    float screen_phosphor_strength = 0.0f;
    float screen_phosphor_decay_ms = 0.0f;
    float screen_phosphor_bloom = 0.0f;
    float screen_phosphor_bleed = 0.0f;
};

// The uniform values of one frame; `dt` is the frame's delta time, unclamped.
ScreenPhosphorUniforms phosphor_uniforms(const ScreenPhosphorSettings& settings, std::uint32_t width,
                                         std::uint32_t height, float dt);

// The shader's afterglow of one pixel channel, for reference: decay = exp(-max(dt,0) / max(decay_ms / 1000, 0.001)).
float phosphor_decay(float decay_ms, float dt);

// The format of the phosphor history textures. The history is decayed and re-stored every
// frame; in 8 bits a pixel whose one-frame decay is below half a step keeps its value for
// good (a frozen ghost with long decays or high frame rates). Floats keep the decay going:
// 16-bit ones while dt / decay is above about 5e-4 (the panel's longest decay, 2500 ms, up
// to 400 frames per second), 32-bit ones at any rate. 32-bit floats, because software
// renderers store and load them as they are, while 16-bit ones take a conversion per
// channel that made the phosphor pass cost as much as the scene (llvmpipe, 1280x720: 40
// redraws per second against 23). The scene texture and the screen keep the surface format.
inline constexpr gpu::TextureFormat kPhosphorHistoryFormat = gpu::TextureFormat::Rgba32Float;

struct PhosphorTargets {
    gpu::Texture scene;
    gpu::TextureView scene_view;
    gpu::Texture history_a;
    gpu::TextureView history_a_view;
    gpu::Texture history_b;
    gpu::TextureView history_b_view;
    // "screen phosphor bind group" for each history the pass may read: the scene image
    // itself (no valid history), history B (writing A) and history A (writing B). Made with
    // the targets so a frame allocates nothing.
    gpu::BindGroup reads_scene;
    gpu::BindGroup reads_b;
    gpu::BindGroup reads_a;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    gpu::TextureFormat format{};
    bool write_history_a = true;
    bool history_valid = false;

    // The bind group of this frame: the current image and the history it reads.
    const gpu::BindGroup& bind_group() const {
        return !history_valid ? reads_scene : (write_history_a ? reads_b : reads_a);
    }
    const gpu::TextureView& history_out() const { return write_history_a ? history_a_view : history_b_view; }
    const gpu::TextureView& history_in() const { return write_history_a ? history_b_view : history_a_view; }
};

struct ScaledSceneTarget {
    gpu::Texture texture;
    gpu::TextureView view;
    gpu::BindGroup bind_group;  // "scene scale bind group"
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    gpu::TextureFormat format{};
};

// "screen phosphor scaled bind group" for each history the scaled phosphor pipeline may
// read: the scaled scene image with history B (writing A) or history A (writing B). Made
// for one pair of phosphor targets and scaled target, again whenever either is made anew.
struct ScaledPhosphorReads {
    gpu::BindGroup reads_b;
    gpu::BindGroup reads_a;

    const gpu::BindGroup& bind_group(const PhosphorTargets& t) const { return t.write_history_a ? reads_b : reads_a; }
};

// One full-screen pass: layout, pipeline layout, module, pipeline, sampler.
struct FullscreenPass {
    gpu::BindGroupLayout bind_group_layout;
    gpu::PipelineLayout pipeline_layout;
    gpu::ShaderModule module;
    gpu::RenderPipeline pipeline;
    gpu::Sampler sampler;
};

struct FrameCaptureSetup {
    FullscreenPass blit;
    gpu::TextureFormat format{};
    bool swap_red_blue = false;
};

struct PostProcessPipelines {
    FullscreenPass phosphor;  // with bloom and bleed
    // "screen phosphor plain shader" and "screen phosphor plain render pipeline": the same
    // pass without the bloom and bleed samples, on the phosphor's pipeline layout.
    gpu::ShaderModule phosphor_plain_module;
    gpu::RenderPipeline phosphor_plain_pipeline;
    // "screen phosphor scaled shader" and "screen phosphor scaled render pipeline": the plain
    // pass reading a scene drawn at a reduced size and enlarging it as it reads, so such a
    // frame needs no scene scale pass (a software renderer pays a full-size pass for it).
    gpu::ShaderModule phosphor_scaled_module;
    gpu::RenderPipeline phosphor_scaled_pipeline;
    gpu::Buffer phosphor_uniforms;  // "screen phosphor uniforms"
    FullscreenPass scale;

    // The phosphor pipeline for a frame's uniforms: the plain one when neither bloom nor
    // bleed adds anything (the full shader would return the same pixels).
    const gpu::RenderPipeline& phosphor_pipeline(const ScreenPhosphorUniforms& u) const;
};

// Whether bloom or bleed change a frame with these uniforms: bloom above 0.001, or bleed and
// its per-frame blend both above 0.001 (the shader's own thresholds).
bool phosphor_spreads(const ScreenPhosphorUniforms& u);

// Creates the phosphor and scene scale objects for the surface format. Error: a shader did
// not build (with the GL log).
Result<PostProcessPipelines> create_post_process(const gpu::Device& device, gpu::TextureFormat surface_format);

// The capture blit objects; error "surface format {:?} cannot be encoded as an 8-bit PNG"
// for formats other than the 8-bit RGBA/BGRA ones, or a shader error.
Result<FrameCaptureSetup> create_capture_setup(const gpu::Device& device, gpu::TextureFormat surface_format);

// The scene texture of the size and format and the two history textures of the size in
// `kPhosphorHistoryFormat`, each with its default view, and their bind groups.
PhosphorTargets create_phosphor_targets(const gpu::Device& device, const PostProcessPipelines& post,
                                        std::uint32_t width, std::uint32_t height, gpu::TextureFormat format);

ScaledSceneTarget create_scaled_target(const gpu::Device& device, const FullscreenPass& scale, std::uint32_t width,
                                       std::uint32_t height, gpu::TextureFormat format);

ScaledPhosphorReads create_scaled_phosphor_reads(const gpu::Device& device, const PostProcessPipelines& post,
                                                 const PhosphorTargets& targets, const ScaledSceneTarget& scaled);

// The size a scene draws at: s non-finite -> 1, else clamped to [0.5, 1]; each axis
// round(W x s) (halves away from zero), at most W, at least 1.
struct SceneSize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
};
SceneSize scene_draw_size(float render_scale, std::uint32_t surface_width, std::uint32_t surface_height);

}  // namespace corvanite
