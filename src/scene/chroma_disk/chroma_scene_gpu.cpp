/*
 * Creates the Chroma GPU objects and runs the per-frame update and draw. create_gpu_resources
 * builds a uniform buffer with its bind group, a pipeline whose four bind-group slots are globals,
 * CQT history, fold history and params, and a full-screen quad, then uploads the block once.
 * update recomputes the fold drive from the newest fold bins and rewrites the block. draw binds
 * everything and issues six vertices, but only once the fold history holds eight items. Host
 * resources that are missing halt through contract stops instead of returning errors.
 */
#include <array>

#include <fmt/format.h>

#include "core/contract.hpp"
#include "gpu/shader_sources.hpp"
#include "scene/chroma_disk/chroma_disk_uniforms.hpp"
#include "scene/chroma_disk/chroma_scene.hpp"
#include "scene/scene_gpu.hpp"
#include "scene/scene_views.hpp"

namespace corvanite {
namespace {

// Position (x, y, z) and colour (r, g, b) of six vertices; the shader ignores the colours.
constexpr std::array<float, 36> kQuadVertices = {
    -1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f,  //
    1.0f,  -1.0f, 0.0f, 1.0f, 0.0f, 0.0f,  //
    1.0f,  1.0f,  0.0f, 1.0f, 1.0f, 0.0f,  //
    -1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f,  //
    1.0f,  1.0f,  0.0f, 1.0f, 1.0f, 0.0f,  //
    -1.0f, 1.0f,  0.0f, 0.0f, 1.0f, 0.0f,  //
};
static_assert(sizeof(kQuadVertices) == 144);

// The octave-fold history must be full (8 hops) before the disk is drawn.
constexpr std::size_t kFoldItemsBeforeDrawing = 8;

// The bound slot of the product.
const gpu::BindGroup& history_bind_group(const SceneGpuResources& resources, AnalysisProduct product) {
    // Throws when the product has no slot, and also when its slot has no bound group.
    const GpuHistorySlot* slot = resources.find(product);
    if (slot != nullptr && slot->bind_group != nullptr) {
        return *slot->bind_group;
    }
    throw ContractStop(
        fmt::format("scene requested {} GPU resources but host did not provide them", product_name(product)));
}

}  // namespace

std::string chroma_disk_shader_text() {
    const auto prelude = shaders::find("common/scene_prelude.glsl");
    const auto ring = shaders::find("common/feature_ring.glsl");
    const auto body = shaders::find("chroma_disk/chroma_disk.glsl");
    // All three chunks must be present, otherwise a contract failure stops here.
    contract(prelude.has_value() && ring.has_value() && body.has_value(), "Chroma shader sources are not embedded");
    return gpu::assemble_module_text({}, {*prelude, *ring}, *body);
}

Result<void> ChromaScene::create_gpu_resources(const SceneGpuSetup& setup) {
    const gpu::Device& device = setup.device;
    // The old part is dropped first. If pipeline creation fails below, the scene then has no GPU
    // part, and draw returns early instead of using stale objects.
    gpu.reset();
    ChromaDiskGpu part;
    part.params_layout = device.create_bind_group_layout(
        "chroma disk params layout", {{0, gpu::ShaderStage::Fragment, gpu::BindingType::UniformBuffer}});
    part.params_buffer = device.create_buffer({"chroma disk params buffer", sizeof(ChromaDiskUniforms),
                                               gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    part.params_bind_group = device.create_bind_group("chroma disk params bind group", part.params_layout,
                                                      {{0, gpu::BufferBinding{&part.params_buffer}}});
    // The order of this list fixes group numbers 0 to 3, which must match the set_bind_group calls
    // in draw, with params last at group 3.
    part.pipeline_layout = device.create_pipeline_layout(
        "chroma disk pipeline layout",
        {&setup.globals_layout, &setup.cqt_history_layout, &setup.fold_history_layout, &part.params_layout});
    part.module = device.create_shader_module("chroma disk shader", chroma_disk_shader_text());

    gpu::RenderPipelineDescriptor desc;
    desc.label = "chroma disk render pipeline";
    desc.layout = &part.pipeline_layout;
    desc.module = &part.module;
    desc.vertex_entry = "vs_main";
    desc.fragment_entry = "fs_main";
    gpu::ColorTargetState target;
    target.format = setup.surface_format;  // blending off: the scene replaces the target
    desc.targets = {target};
    // The stride is 24 bytes. Location 0 reads the position at offset 0 and location 1 reads the
    // colour at offset 12, matching the six floats per vertex of kQuadVertices.
    desc.vertex_buffers = {gpu::VertexBufferLayout{
        24, {{gpu::VertexFormat::Float32x3, 0, 0}, {gpu::VertexFormat::Float32x3, 12, 1}}}};
    desc.front_face = gpu::FrontFace::Ccw;
    // With no culling, the winding of the two triangles does not matter.
    desc.cull_mode = gpu::CullMode::None;
    auto pipeline = device.create_render_pipeline(desc);
    if (!pipeline) {
        // The error is returned with no context added, and `gpu` stays empty.
        return std::unexpected(std::move(pipeline.error()));
    }
    part.pipeline = std::move(*pipeline);

    part.quad_buffer = device.create_buffer_init({"chroma disk quad buffer", sizeof(kQuadVertices),
                                                  gpu::BufferUsage::Vertex},
                                                 std::as_bytes(std::span(kQuadVertices)));
    part.quad_buffer_size = sizeof(kQuadVertices);
    gpu = std::move(part);
    // This must follow the assignment to `gpu`, because upload_params requires the GPU part. The
    // first block holds the current controls and fold drive.
    upload_params(setup.queue);
    return {};
}

void ChromaScene::upload_params(const gpu::Queue& queue) const {
    contract(gpu.has_value(), "Chroma params uploaded before the GPU part exists");
    // The whole 48-byte block is rewritten at offset 0 on every call.
    queue.write_value(gpu->params_buffer, 0, chroma_disk_uniforms(params, fold_average_drive));
}

void ChromaScene::update(const SceneUpdateContext& context) {
    // The fold view is required: without it the update stops rather than skipping.
    if (!context.views.octave_fold) {
        contract_stop("scene requested octave-fold view but host did not provide it");
    }
    const StereoBinsView& fold = *context.views.octave_fold;
    fold_average_drive = chroma_fold_average_drive(fold.bins.left, fold.bins.right, params.disk_gain);
    // update needs create_gpu_resources to have run first, because the upload's contract stops
    // when there is no GPU part.
    upload_params(context.queue);
}

void ChromaScene::draw(gpu::RenderPass& pass, const SceneDrawContext& context) {
    // Before the GPU part exists, nothing is drawn.
    if (!gpu) {
        return;
    }
    const auto& snapshot = context.views.histories;
    // A missing history snapshot counts as not ready. With seven fold items or fewer, the draw is
    // skipped.
    if (snapshot == nullptr ||
        snapshot->ring<AnalysisProduct::CqtOctaveFoldStereo>().size() < kFoldItemsBeforeDrawing) {
        return;
    }
    pass.set_pipeline(gpu->pipeline);
    // A missing globals bind group stops the draw here, after the pipeline is set.
    if (context.resources.globals_bind_group == nullptr) {
        contract_stop("scene requested global GPU resources but host did not provide them");
    }
    pass.set_bind_group(0, *context.resources.globals_bind_group);
    pass.set_bind_group(1, history_bind_group(context.resources, AnalysisProduct::CqtMagnitudeStereo));
    pass.set_bind_group(2, history_bind_group(context.resources, AnalysisProduct::CqtOctaveFoldStereo));
    pass.set_bind_group(3, gpu->params_bind_group);
    pass.set_vertex_buffer(0, gpu->quad_buffer);
    // Six vertices and one instance: the two triangles of the quad.
    pass.draw(6, 1);
}

}  // namespace corvanite
