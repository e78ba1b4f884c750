#include "scene/chroma_disk2/chroma2_scene.hpp"

// The Chroma 2 scene's GPU part: pipeline, helix and uniform buffers, and its one draw.

#include <bit>

#include <fmt/format.h>

#include "core/contract.hpp"
#include "diagnostics/logger.hpp"
#include "gpu/shader_sources.hpp"
#include "scene/chroma_disk2/polar_box_pixels.hpp"
#include "scene/scene_gpu.hpp"

namespace corvanite {

namespace {

// Chunks in the order they are joined after the injected constants; the last is the body.
constexpr std::string_view kShaderChunks[] = {
    "common/scene_prelude.glsl",   "common/wgsl_compat.glsl", "chroma_disk2/layer_switches.glsl",
    "chroma_disk2/helpers.glsl",   "chroma_disk2/bindings.glsl",   "chroma_disk2/disk.glsl",
    "chroma_disk2/layers.glsl",    "chroma_disk2/noise_air.glsl",  "chroma_disk2/events.glsl",
    "chroma_disk2/melodic_current.glsl",
};
constexpr std::string_view kShaderBody = "chroma_disk2/chroma_disk2.glsl";

std::vector<gpu::ShaderConstant> shader_constants() {
    auto uint_constant = [](std::string name, std::size_t value) {
        return gpu::ShaderConstant{"uint", std::move(name), fmt::format("{}u", value)};
    };
    return {uint_constant("FOLD_BINS", kFoldBins), uint_constant("OCTAVES", kHelixOctaves),
            uint_constant("TOTAL_BINS", kHelixBins), uint_constant("ROUGHNESS_PROFILE_VECS", kRoughnessProfileVecs),
            uint_constant("ONSET_PROFILE_VECS", kOnsetProfileVecs)};
}

Result<gpu::RenderPipeline> build_pipeline(const gpu::Device& device, const gpu::PipelineLayout& layout,
                                           gpu::TextureFormat format, std::string module_label,
                                           std::string pipeline_label, std::string text) {
    const gpu::ShaderModule module = device.create_shader_module(std::move(module_label), std::move(text));
    gpu::RenderPipelineDescriptor desc;
    desc.label = std::move(pipeline_label);
    desc.layout = &layout;
    desc.module = &module;
    gpu::ColorTargetState target;  // replace blending, all channels written
    target.format = format;
    desc.targets = {target};
    return device.create_render_pipeline(desc);
}

// Builds the pipeline of `switches` unless it is the full program, built or failed before.
// A variant that does not build leaves the frame to the full program, which draws the same.
void prepare_variant(Chroma2GpuResources& resources, const gpu::Device& device, std::uint32_t switches) {
    Chroma2LayerVariants& variants = resources.variants;
    if (switches == kAllLayers || variants.failed[switches] || variants.built[switches].gl_program() != 0) {
        return;
    }
    auto pipeline = build_pipeline(device, resources.pipeline_layout, variants.format,
                                   "chroma disk 2 layer variant shader",
                                   fmt::format("chroma disk 2 layer variant pipeline {:02x}", switches),
                                   layer_switch_defines(switches) + variants.shader_text);
    if (!pipeline) {
        variants.failed[switches] = true;
        diagnostics::logger("corvanite::scene").error("{:#}", pipeline.error());
        return;
    }
    variants.built[switches] = std::move(*pipeline);
    diagnostics::logger("corvanite::scene").debug("Built the Chroma 2 pipeline of layers {:02x}", switches);
}

// The smallest built variant with every layer of `needed` (at worst the full program).
std::uint32_t smallest_built_superset(const Chroma2LayerVariants& variants, std::uint32_t needed) {
    std::uint32_t picked = kAllLayers;
    int fewest = std::popcount(kAllLayers);
    for (std::uint32_t set = 0; set < kAllLayers; ++set) {
        const int layers = std::popcount(set);
        if ((set & needed) == needed && layers < fewest && variants.built[set].gl_program() != 0) {
            picked = set;
            fewest = layers;
        }
    }
    return picked;
}

// Whether the frame has the melodic current and the variant `switches` leaves it out.
bool current_left_out(const Chroma2LayerVariants& variants, std::uint32_t switches) {
    return (variants.needed & kLayerCurrent) != 0 && (switches & kLayerCurrent) == 0;
}

// The frame's layers are `needed`. A layer stays wanted for `frames_held` uploads after a
// frame last needed it, so that the wanted set stays the same while events come and go;
// its variant is built once it has been wanted for `frames_before_building` uploads in a
// row, or at once for the first upload (a software compiler takes about a second per
// variant, and a set that changes from frame to frame would stall a frame for each new
// one). The melodic current is left out of the wanted set: its steps cover small parts of
// the picture, so the whole picture is drawn without it and the boxes of its slots again
// with it. Likewise the tiles that miss the
// rim's ring take a variant without the rim's layers (rim_tiles.hpp), built with the
// wanted one. Each draw takes the smallest built variant that has every layer it needs:
// the extra layers add exactly nothing. While a new set waits to be built, the tiles that
// meet the ring may take the full program and those that miss it a built variant: then
// the current's boxes are drawn again only where they cross the latter.
void pick_variant(Chroma2GpuResources& resources, const gpu::Device& device, std::uint32_t needed) {
    Chroma2LayerVariants& variants = resources.variants;
    std::uint32_t switches = 0;
    for (std::uint32_t i = 0; i < kLayerSwitchCount; ++i) {
        std::uint32_t& left = variants.frames_left[i];
        left = (needed >> i) & 1u ? variants.frames_held : (left > 0 ? left - 1 : 0);
        switches |= left > 0 ? 1u << i : 0u;
    }
    switches &= ~kLayerCurrent;
    if (switches == variants.wanted) {
        variants.wanted_frames = std::min(variants.wanted_frames + 1, variants.frames_before_building);
    } else {
        variants.wanted = switches;
        variants.wanted_frames = 1;
    }
    // The first upload builds its set at once, while the program starts; later sets wait.
    if (variants.wanted_frames >= variants.frames_before_building || !variants.started) {
        variants.started = true;
        prepare_variant(resources, device, switches);
        prepare_variant(resources, device, switches & ~kRimLayers);
    }
    variants.needed = needed;
    variants.picked = smallest_built_superset(variants, needed & ~kLayerCurrent);
    variants.outside_picked = smallest_built_superset(variants, needed & ~kLayerCurrent & ~kRimLayers);
    variants.current_picked = current_left_out(variants, variants.picked) ||
                                      current_left_out(variants, variants.outside_picked)
                                  ? smallest_built_superset(variants, needed)
                                  : variants.picked;
}

const gpu::RenderPipeline& variant_pipeline(const Chroma2GpuResources& resources, std::uint32_t switches) {
    const gpu::RenderPipeline& variant = resources.variants.built[switches];
    return variant.gl_program() != 0 ? variant : resources.pipeline;
}

Result<std::string_view> embedded(std::string_view path) {
    auto text = shaders::find(path);
    if (!text) {
        return fail(fmt::format("the shader file {} is not embedded in this build", path));
    }
    return *text;
}

}  // namespace

Result<std::string> chroma2_shader_text() {
    std::vector<std::string_view> chunks;
    for (std::string_view path : kShaderChunks) {
        auto text = embedded(path);
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        chunks.push_back(*text);
    }
    auto body = embedded(kShaderBody);
    if (!body) {
        return std::unexpected(std::move(body.error()));
    }
    return gpu::assemble_module_text(shader_constants(), chunks, *body);
}

Result<Chroma2GpuResources> create_chroma2_gpu_resources(const SceneGpuSetup& setup) {
    const gpu::Device& device = setup.device;
    const std::uint64_t block_limit = device.limits().max_uniform_buffer_binding_size;
    if (block_limit < std::max(kSceneUniformsBytes, kAngleTableBytes)) {
        return fail(fmt::format("the GPU allows uniform blocks of {} bytes; the Chroma 2 scene needs {}", block_limit,
                                kSceneUniformsBytes));
    }

    Chroma2GpuResources r;
    r.scene_layout = device.create_bind_group_layout(
        "chroma disk 2 scene layout",
        {{0, gpu::ShaderStage::Fragment, gpu::BindingType::ReadOnlyStorageBuffer},
         {1, gpu::ShaderStage::Fragment, gpu::BindingType::UniformBuffer}});
    r.helix_buffer = device.create_buffer(
        {"chroma disk 2 helix buffer", kHelixBufferBytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    r.uniform_buffer = device.create_buffer(
        {"chroma disk 2 uniform buffer", kSceneUniformsBytes, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    r.bind_group = device.create_bind_group("chroma disk 2 bind group", r.scene_layout,
                                            {{0, gpu::BufferBinding{&r.helix_buffer}},
                                             {1, gpu::BufferBinding{&r.uniform_buffer}}});
    r.table_layout = device.create_bind_group_layout(
        "chroma disk 2 table layout", {{0, gpu::ShaderStage::Fragment, gpu::BindingType::UniformBuffer}});
    r.table_buffer = device.create_buffer(
        {"chroma disk 2 angle table buffer", kAngleTableBytes, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    r.table_bind_group = device.create_bind_group("chroma disk 2 table bind group", r.table_layout,
                                                  {{0, gpu::BufferBinding{&r.table_buffer}}});
    r.pipeline_layout = device.create_pipeline_layout("chroma disk 2 pipeline layout",
                                                      {&setup.globals_layout, &r.scene_layout, &r.table_layout});

    auto text = chroma2_shader_text();
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    auto pipeline = build_pipeline(device, r.pipeline_layout, setup.surface_format, "chroma disk 2 shader",
                                   "chroma disk 2 render pipeline", *text);
    if (!pipeline) {
        return std::unexpected(std::move(pipeline.error()));
    }
    r.pipeline = std::move(*pipeline);
    r.variants.shader_text = std::move(*text);
    r.variants.format = setup.surface_format;
    return r;
}

void upload_chroma2_buffers(Chroma2GpuResources& resources, const gpu::Device& device, const gpu::Queue& queue,
                            std::span<const float> helix, const SceneUniforms& uniforms) {
    queue.write_buffer(resources.helix_buffer, 0, std::as_bytes(helix.first(std::min(helix.size(), kHelixBins))));
    queue.write_value(resources.uniform_buffer, 0, uniforms);
    AngleTable table;  // 15 KB on the stack, made anew each frame
    fill_angle_table(helix, uniforms, table);
    queue.write_value(resources.table_buffer, 0, table);
    resources.variants.current_boxes = table.current_bounds;
    resources.variants.rim = rim_reach(uniforms, table);
    pick_variant(resources, device, frame_layer_switches(uniforms, table));
}

void draw_chroma2(const Chroma2GpuResources& resources, gpu::RenderPass& pass, const gpu::BindGroup& globals) {
    const Chroma2LayerVariants& variants = resources.variants;
    const std::uint32_t width = pass.target_width();
    const std::uint32_t height = pass.target_height();
    pass.set_bind_group(0, globals);
    pass.set_bind_group(1, resources.bind_group);
    pass.set_bind_group(2, resources.table_bind_group);
    const RimRing ring = rim_ring(variants.rim, width, height);
    bool scissored = false;
    if (variants.outside_picked == variants.picked) {
        pass.set_pipeline(variant_pipeline(resources, variants.picked));
        pass.draw(3);
    } else {
        const auto draw_run = [&](const PixelRect& rect, bool meets_ring) {
            pass.set_pipeline(variant_pipeline(resources, meets_ring ? variants.picked : variants.outside_picked));
            pass.set_scissor_rect(rect.x, rect.y, rect.width, rect.height);
            pass.draw(3);
        };
        for_each_rim_tile_run(width, height, ring, draw_run);
        scissored = true;
    }
    // The melodic current, over the pixels its drawing slots' boxes can hold within the
    // tiles drawn without it (those drawn with it are left as they are).
    const bool inside_without = current_left_out(variants, variants.picked);
    const bool outside_without = current_left_out(variants, variants.outside_picked);
    const auto draw_current = [&](const PixelRect& area) {
        for (const UniformVec4& box : variants.current_boxes) {
            const auto box_rect = polar_box_pixels(box, width, height);
            if (const auto rect = box_rect ? pixel_overlap(*box_rect, area) : std::nullopt) {
                pass.set_scissor_rect(rect->x, rect->y, rect->width, rect->height);
                pass.draw(3);
                scissored = true;
            }
        }
    };
    if (inside_without && outside_without) {
        pass.set_pipeline(variant_pipeline(resources, variants.current_picked));
        draw_current(PixelRect{0, 0, width, height});
    } else if (inside_without || outside_without) {
        pass.set_pipeline(variant_pipeline(resources, variants.current_picked));
        for_each_rim_tile_run(width, height, ring, [&](const PixelRect& rect, bool meets_ring) {
            if (meets_ring ? inside_without : outside_without) {
                draw_current(rect);
            }
        });
    }
    if (scissored) {
        pass.set_scissor_rect(0, 0, width, height);
    }
}

Result<void> Chroma2Scene::create_gpu_resources(const SceneGpuSetup& setup) {
    auto created = create_chroma2_gpu_resources(setup);
    if (!created) {
        return std::unexpected(std::move(created.error()));
    }
    gpu = std::move(*created);  // releases any earlier set
    return {};
}

void Chroma2Scene::draw(gpu::RenderPass& pass, const SceneDrawContext& context) {
    if (!gpu) {
        return;
    }
    contract(context.resources.globals_bind_group != nullptr,
             "scene requested global GPU resources but host did not provide them");
    draw_chroma2(*gpu, pass, *context.resources.globals_bind_group);
}

}  // namespace corvanite
