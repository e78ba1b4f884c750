/*
 * Creates the GPU objects for the full-screen passes and computes the per-frame phosphor values.
 * `create_post_process` builds the full phosphor pass first, because its plain and scaled variants
 * reuse its pipeline layout, so bind groups made for one fit all three. It then adds the uniform
 * buffer and the scale pass. `create_phosphor_targets` makes the scene and two history textures
 * with their three bind groups up front. `create_scaled_phosphor_reads` pairs a scaled scene with
 * those histories and must be made again whenever either side is recreated. Each frame,
 * `phosphor_uniforms` clamps the panel settings, `phosphor_pipeline` picks the variant and
 * `scene_draw_size` sizes the scene.
 */
#include "graphics/post_process.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/contract.hpp"
#include "gpu/shader_sources.hpp"

namespace corvanite {

namespace {

// Every target is written by one pass and sampled by the next, so it needs both usages.
constexpr std::uint32_t kTargetUsage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment;

// A shader missing from the embedded set breaks a contract rather than returning an error, since
// the shader set is part of the binary.
std::string_view embedded(std::string_view path) {
    auto text = shaders::find(path);
    contract(text.has_value(), "an embedded post-process shader is missing");
    return *text;
}

gpu::SamplerDescriptor clamp_sampler(std::string label, gpu::FilterMode filter) {
    gpu::SamplerDescriptor d;
    d.label = std::move(label);
    d.mag_filter = filter;
    d.min_filter = filter;
    d.mipmap_filter = gpu::FilterMode::Nearest;
    d.lod_min_clamp = 0.0f;
    d.lod_max_clamp = 32.0f;
    return d;
}

// A target written without blending.
gpu::ColorTargetState opaque_target(gpu::TextureFormat format) {
    gpu::ColorTargetState target;
    target.format = format;
    return target;
}

// Debug labels for each object of a pass, plus the path of its shader body.
struct PassLabels {
    const char* layout;
    const char* pipeline_layout;
    const char* shader;
    const char* pipeline;
    const char* sampler;
    const char* shader_file;
    bool copies_texture = false;  // the pass body uses the shared texture copy chunk
};

// The phosphor shader with its bloom and bleed paths compiled in or left out. A software
// renderer runs both sides of a branch, so the spreading samples cost a full pass even
// when their weights are zero; the variant without them is chosen for such frames.
std::vector<gpu::ShaderConstant> phosphor_constants(bool spread, bool scaled = false) {
    // Both constants are always emitted, so every variant's shader text defines both names.
    return {{"bool", "PHOSPHOR_SPREAD", spread ? "true" : "false"},
            {"bool", "PHOSPHOR_SCALED", scaled ? "true" : "false"}};
}

// A phosphor pipeline without bloom and bleed on the phosphor's pipeline layout, reading the
// scene at full size or (`scaled`) enlarging a smaller one; its module goes to `module`.
Result<gpu::RenderPipeline> phosphor_variant(const gpu::Device& device, const gpu::PipelineLayout& layout,
                                             gpu::ShaderModule& module, const char* shader_label,
                                             const char* pipeline_label, gpu::TextureFormat surface_format,
                                             bool scaled) {
    // The module goes into the caller's struct, next to the pipeline built from it.
    module = device.create_shader_module(
        shader_label,
        gpu::assemble_module_text(phosphor_constants(false, scaled), {embedded("post/fullscreen_triangle.glsl")},
                                  embedded("post/screen_phosphor.glsl")));
    // The variant keeps the full pass's two attachments, surface and history, so it draws into the
    // same targets.
    return device.create_render_pipeline({pipeline_label, &layout, &module, "vs_main", "fs_main",
                                          {opaque_target(surface_format), opaque_target(kPhosphorHistoryFormat)}});
}

// A pass over {texture, sampler} or {texture, texture, sampler, uniform}.
Result<void> build_pass(const gpu::Device& device, FullscreenPass& pass, const PassLabels& labels,
                        std::vector<gpu::BindGroupLayoutEntry> entries, gpu::FilterMode filter,
                        std::vector<gpu::ColorTargetState> targets,
                        const std::vector<gpu::ShaderConstant>& constants = {}) {
    // Each step reads the object made by the step before it from `pass`.
    pass.bind_group_layout = device.create_bind_group_layout(labels.layout, std::move(entries));
    pass.pipeline_layout = device.create_pipeline_layout(labels.pipeline_layout, {&pass.bind_group_layout});
    std::vector<std::string_view> chunks{embedded("post/fullscreen_triangle.glsl")};
    // The copy chunk sits between the triangle and the pass body, so the body can call into it.
    if (labels.copies_texture) {
        chunks.push_back(embedded("post/texture_copy.glsl"));
    }
    pass.module = device.create_shader_module(
        labels.shader, gpu::assemble_module_text(constants, chunks, embedded(labels.shader_file)));
    auto pipeline = device.create_render_pipeline(
        {labels.pipeline, &pass.pipeline_layout, &pass.module, "vs_main", "fs_main", std::move(targets)});
    // Shader build errors show up here, in the pipeline's result; on failure the pass keeps what
    // was made so far and gets no sampler.
    if (!pipeline) {
        return fail(std::move(pipeline.error()));
    }
    pass.pipeline = std::move(*pipeline);
    pass.sampler = device.create_sampler(clamp_sampler(labels.sampler, filter));
    return {};
}

// Binding 0 is the texture and 1 the sampler, as the scale and blit shaders expect.
std::vector<gpu::BindGroupLayoutEntry> texture_and_sampler() {
    return {{0, gpu::ShaderStage::Fragment, gpu::BindingType::FilterableTexture},
            {1, gpu::ShaderStage::Fragment, gpu::BindingType::FilteringSampler}};
}

// A phosphor bind group: the scene image read this frame and the history read with it.
gpu::BindGroup phosphor_reads(const gpu::Device& device, const PostProcessPipelines& post, const char* label,
                              const gpu::TextureView& current, const gpu::TextureView& previous) {
    // These binding numbers must match the phosphor layout in `create_post_process`: 0 current
    // image, 1 history, 2 sampler, 3 uniforms.
    return device.create_bind_group(label, post.phosphor.bind_group_layout,
                                    {{0, &current},
                                     {1, &previous},
                                     {2, &post.phosphor.sampler},
                                     {3, gpu::BufferBinding{&post.phosphor_uniforms}}});
}

bool capturable(gpu::TextureFormat f) {
    using F = gpu::TextureFormat;
    return f == F::Rgba8Unorm || f == F::Rgba8UnormSrgb || f == F::Bgra8Unorm || f == F::Bgra8UnormSrgb;
}

}  // namespace

// With the 1 ms floor, a decay of 0 cannot divide by zero. Example: 100 ms and dt 0.016 give
// exp(-0.16) ≈ 0.852; a negative dt gives 1.
float phosphor_decay(float decay_ms, float dt) {
    const float decay_seconds = std::max(decay_ms * 0.001f, 0.001f);
    return std::exp(-std::max(dt, 0.0f) / decay_seconds);
}

ScreenPhosphorUniforms phosphor_uniforms(const ScreenPhosphorSettings& s, std::uint32_t width, std::uint32_t height,
                                         float dt) {
    ScreenPhosphorUniforms u{};
    // Width and height are never zero, even for an empty surface.
    u.frame[0] = float(std::max<std::uint32_t>(width, 1));
    u.frame[1] = float(std::max<std::uint32_t>(height, 1));
    u.frame[2] = std::max(dt, 0.0f);
    u.frame[3] = std::clamp(s.screen_phosphor_strength, 0.0f, 1.0f);
    // The decay is clamped here but not in `phosphor_decay`, so the two can differ for settings
    // outside 15 to 5000 ms.
    u.effects[0] = std::clamp(s.screen_phosphor_decay_ms, 15.0f, 5000.0f);
    u.effects[1] = std::clamp(s.screen_phosphor_bloom, 0.0f, 1.0f);
    const float b = std::clamp(s.screen_phosphor_bleed, 0.0f, 1.0f);
    u.effects[2] = b;
    float blend = 0.0f;
    // Bleed is treated as a per-frame blend at 60 frames per second and scaled to the real dt: b =
    // 0.5 gives 0.5 at dt = 1/60 and 1 − 0.5² = 0.75 at dt = 1/30.
    if (b <= 0.0f || dt <= 0.0f) {
        blend = 0.0f;
    } else if (b >= 1.0f) {
        blend = 1.0f;
    } else {
        blend = 1.0f - std::pow(1.0f - b, 60.0f * dt);
    }
    u.effects[3] = blend;
    return u;
}

bool phosphor_spreads(const ScreenPhosphorUniforms& u) {
    const float bloom = u.effects[1];
    const float bleed = u.effects[2];
    const float blend = u.effects[3];
    // Bleed with a zero dt has a blend of 0, so with bloom off such a frame takes the plain
    // pipeline.
    return bloom > 0.001f || (bleed > 0.001f && blend > 0.001f);
}

const gpu::RenderPipeline& PostProcessPipelines::phosphor_pipeline(const ScreenPhosphorUniforms& u) const {
    // Both pipelines share one layout, so the frame's bind group works with either one.
    return phosphor_spreads(u) ? phosphor.pipeline : phosphor_plain_pipeline;
}

Result<PostProcessPipelines> create_post_process(const gpu::Device& device, gpu::TextureFormat surface_format) {
    PostProcessPipelines p;
    auto phosphor = build_pass(device, p.phosphor,
                               {"screen phosphor bind group layout", "screen phosphor pipeline layout",
                                "screen phosphor shader", "screen phosphor render pipeline", "screen phosphor sampler",
                                "post/screen_phosphor.glsl"},
                               {{0, gpu::ShaderStage::Fragment, gpu::BindingType::FilterableTexture},
                                {1, gpu::ShaderStage::Fragment, gpu::BindingType::FilterableTexture},
                                {2, gpu::ShaderStage::Fragment, gpu::BindingType::FilteringSampler},
                                {3, gpu::ShaderStage::Fragment, gpu::BindingType::UniformBuffer}},
                               gpu::FilterMode::Linear,
                               {opaque_target(surface_format), opaque_target(kPhosphorHistoryFormat)},
                               phosphor_constants(true));
    // On failure the partly built `p` is dropped with everything made so far.
    if (!phosphor) {
        return fail(std::move(phosphor.error()));
    }
    const gpu::PipelineLayout& layout = p.phosphor.pipeline_layout;
    auto plain = phosphor_variant(device, layout, p.phosphor_plain_module, "screen phosphor plain shader",
                                  "screen phosphor plain render pipeline", surface_format, false);
    if (!plain) {
        return fail(std::move(plain.error()));
    }
    p.phosphor_plain_pipeline = std::move(*plain);
    auto scaled = phosphor_variant(device, layout, p.phosphor_scaled_module, "screen phosphor scaled shader",
                                   "screen phosphor scaled render pipeline", surface_format, true);
    if (!scaled) {
        return fail(std::move(scaled.error()));
    }
    p.phosphor_scaled_pipeline = std::move(*scaled);
    // Sized to the 32-byte block; `CopyDst` lets each frame's values be written into it.
    p.phosphor_uniforms = device.create_buffer({"screen phosphor uniforms", sizeof(ScreenPhosphorUniforms),
                                                 gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    // Linear filtering smooths the enlarged scene; `true` pulls in the texture copy chunk.
    auto scale = build_pass(device, p.scale,
                            {"scene scale bind group layout", "scene scale pipeline layout", "scene scale shader",
                             "scene scale render pipeline", "scene scale sampler", "post/scene_scale.glsl", true},
                            texture_and_sampler(), gpu::FilterMode::Linear, {opaque_target(surface_format)});
    if (!scale) {
        return fail(std::move(scale.error()));
    }
    return p;
}

Result<FrameCaptureSetup> create_capture_setup(const gpu::Device& device, gpu::TextureFormat surface_format) {
    // The format is checked before any GPU object is made.
    if (!capturable(surface_format)) {
        return fail(fmt::format("surface format {} cannot be encoded as an 8-bit PNG", gpu::format_name(surface_format)));
    }
    FrameCaptureSetup setup;
    // Nearest sampling blends no neighbouring texels into the captured pixels.
    auto blit = build_pass(device, setup.blit,
                           {"frame capture blit bind group layout", "frame capture blit pipeline layout",
                            "frame capture blit shader", "frame capture blit pipeline", "frame capture blit sampler",
                            "post/capture_blit.glsl", true},
                           texture_and_sampler(), gpu::FilterMode::Nearest, {opaque_target(surface_format)});
    if (!blit) {
        return fail(std::move(blit.error()));
    }
    setup.format = surface_format;
    // On BGRA surfaces the captured bytes come in B, G, R, A order.
    setup.swap_red_blue = gpu::is_bgra(surface_format);
    return setup;
}

PhosphorTargets create_phosphor_targets(const gpu::Device& device, const PostProcessPipelines& post,
                                        std::uint32_t width, std::uint32_t height, gpu::TextureFormat format) {
    PhosphorTargets t;
    // The scene takes the given format, while both histories use the float history format.
    t.scene = device.create_texture({"phosphor scene texture", width, height, format, kTargetUsage});
    t.history_a =
        device.create_texture({"phosphor history texture A", width, height, kPhosphorHistoryFormat, kTargetUsage});
    t.history_b =
        device.create_texture({"phosphor history texture B", width, height, kPhosphorHistoryFormat, kTargetUsage});
    t.scene_view = t.scene.create_view();
    t.history_a_view = t.history_a.create_view();
    t.history_b_view = t.history_b.create_view();
    auto reading = [&](const gpu::TextureView& previous) {
        return phosphor_reads(device, post, "screen phosphor bind group", t.scene_view, previous);
    };
    // The scene view stands in as its own history for frames without a valid one.
    t.reads_scene = reading(t.scene_view);
    t.reads_b = reading(t.history_b_view);
    t.reads_a = reading(t.history_a_view);
    t.width = width;
    t.height = height;
    t.format = format;
    // The first frame reads the scene as its history and writes A; the next valid frame then reads
    // A and writes B, as `bind_group` selects.
    t.write_history_a = true;
    t.history_valid = false;
    return t;
}

ScaledSceneTarget create_scaled_target(const gpu::Device& device, const FullscreenPass& scale, std::uint32_t width,
                                       std::uint32_t height, gpu::TextureFormat format) {
    ScaledSceneTarget t;
    t.texture = device.create_texture({"scaled scene texture", width, height, format, kTargetUsage});
    t.view = t.texture.create_view();
    t.bind_group = device.create_bind_group("scene scale bind group", scale.bind_group_layout,
                                             {{0, &t.view}, {1, &scale.sampler}});
    t.width = width;
    t.height = height;
    t.format = format;
    return t;
}

ScaledPhosphorReads create_scaled_phosphor_reads(const gpu::Device& device, const PostProcessPipelines& post,
                                                 const PhosphorTargets& targets, const ScaledSceneTarget& scaled) {
    const char* label = "screen phosphor scaled bind group";
    // The order follows the struct: `reads_b` (read while writing A) comes before `reads_a`.
    return {phosphor_reads(device, post, label, scaled.view, targets.history_b_view),
            phosphor_reads(device, post, label, scaled.view, targets.history_a_view)};
}

SceneSize scene_draw_size(float render_scale, std::uint32_t surface_width, std::uint32_t surface_height) {
    // A NaN or infinite scale draws at full size; 0.3 becomes 0.5.
    const float s = std::isfinite(render_scale) ? std::clamp(render_scale, 0.5f, 1.0f) : 1.0f;
    auto axis = [s](std::uint32_t full) {
        // A zero-sized axis is treated as 1 pixel.
        const std::uint32_t w = std::max<std::uint32_t>(full, 1);
        // The product is computed in double to keep precision at large sizes. Example: 1280 × 0.75
        // = 960; 1001 × 0.5 = 500.5, which rounds to 501.
        double v = std::round(double(w) * double(s));
        // Clamping before the cast keeps the conversion to 32 bits defined.
        v = std::clamp(v, 0.0, 4294967295.0);
        std::uint32_t n = std::min(std::uint32_t(v), w);
        return n == 0 ? 1u : n;
    };
    return {axis(surface_width), axis(surface_height)};
}

}  // namespace corvanite
