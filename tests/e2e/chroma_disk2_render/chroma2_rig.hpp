#pragma once
// The Chroma 2 pipeline on a real device under Xvfb: a globals group as the renderer makes
// it, the scene's GPU part, and one draw into an sRGB target read back top row first.

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "scene/chroma_disk2/chroma2_gpu_resources.hpp"
#include "scene/chroma_disk2/chroma2_scene.hpp"
#include "scene/chroma_disk2/uniform_packing.hpp"
#include "scene/chroma_disk2/disk_drive.hpp"
#include "support/gpu_harness.hpp"
#include "support/x11_window.hpp"

namespace corvanite::testing {

struct GlobalsBlock {
    float time = 0.0f;
    float delta_time = 0.0f;
    float resolution[2] = {0.0f, 0.0f};
};

class Chroma2Rig {
public:
    Chroma2Rig() : h(64, 48) {
        globals_layout =
            h.device.create_bind_group_layout("globals layout", {{0, gpu::ShaderStage::All, gpu::BindingType::UniformBuffer}});
        history_layout = h.device.create_bind_group_layout(
            "feature history bind group layout",
            {{0, gpu::ShaderStage::Fragment, gpu::BindingType::ReadOnlyStorageBuffer},
             {1, gpu::ShaderStage::Fragment, gpu::BindingType::UniformBuffer}});
        globals_buffer = h.device.create_buffer(
            {"globals buffer", sizeof(GlobalsBlock), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
        globals_group = h.device.create_bind_group("globals bind group", globals_layout,
                                                   {{0, gpu::BufferBinding{&globals_buffer}}});
        const SceneGpuSetup setup{h.device,       h.queue,        globals_layout, history_layout,
                                  history_layout, history_layout, gpu::TextureFormat::Rgba8UnormSrgb};
        auto created = create_chroma2_gpu_resources(setup);
        EXPECT_TRUE(created.has_value()) << (created ? "" : created.error().chain());
        if (created) {
            resources = std::move(*created);
        }
    }

    // The uniforms of a scene right after a reset with default controls, drawing `helix`.
    static SceneUniforms default_uniforms(std::span<const float> helix) {
        const Chroma2Params params;
        PerceptOutputs out;
        out.exposure.effective_gain = effective_gain(1.0f, params.disk_gain);
        out.exposure.fold_average_drive = fold_average_drive(helix, out.exposure.effective_gain);
        SceneUniforms u;
        pack_scene_uniforms(params, apply_layer_focus(params, PerceptFocus::All, {}), PerceptLayerState{}, out, u);
        return u;
    }

    // Draws one frame of width x height and returns its RGBA bytes, rows top first; with
    // the pipeline the upload picks, or with `full_program` the one of every layer.
    std::vector<std::uint8_t> render(std::uint32_t width, std::uint32_t height, std::span<const float> helix,
                                     const SceneUniforms& uniforms, bool full_program = false) {
        GlobalsBlock globals;
        globals.resolution[0] = float(width);
        globals.resolution[1] = float(height);
        h.queue.write_value(globals_buffer, 0, globals);
        upload_chroma2_buffers(resources, h.device, h.queue, helix, uniforms);
        if (full_program) {
            resources.variants.picked = kAllLayers;
            resources.variants.outside_picked = kAllLayers;
            resources.variants.current_picked = kAllLayers;
        }
        auto target = h.device.create_texture({"chroma 2 test target", width, height,
                                               gpu::TextureFormat::Rgba8UnormSrgb,
                                               gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
        auto view = target.create_view();
        auto encoder = h.device.create_command_encoder("chroma 2 test encoder");
        {
            auto pass = encoder.begin_render_pass({"visualization pass", {{&view}}});
            draw_chroma2(resources, pass, globals_group);
        }
        h.queue.submit(encoder.finish());
        return h.read_top_first(target);
    }

    GpuHarness h;
    gpu::BindGroupLayout globals_layout;
    gpu::BindGroupLayout history_layout;
    gpu::Buffer globals_buffer;
    gpu::BindGroup globals_group;
    Chroma2GpuResources resources;
};

// Disk coordinates of a pixel centre and back: the unit circle fits the smaller side.
struct DiskFrame {
    std::uint32_t width;
    std::uint32_t height;

    float unit_px() const { return 0.5f * float(std::min(width, height)); }
    // Pixel (column, row from the top) of the disk point at `radius` and `turns` (0 at 12
    // o'clock, counter-clockwise).
    std::array<int, 2> pixel_at(float radius, float turns) const {
        const float a = 1.57079632679f + 6.28318530718f * turns;
        const float px = radius * std::cos(a);
        const float py = radius * std::sin(a);
        const float cx = 0.5f * float(width);
        const float cy = 0.5f * float(height);
        return {int(std::floor(cx + px * unit_px())), int(std::floor(cy - py * unit_px()))};
    }
    float radius_of(int column, int row) const {
        const float dx = (float(column) + 0.5f - 0.5f * float(width)) / unit_px();
        const float dy = (0.5f * float(height) - (float(row) + 0.5f)) / unit_px();
        return std::sqrt(dx * dx + dy * dy);
    }
};

inline int brightness(const std::vector<std::uint8_t>& rgba, std::uint32_t width, int column, int row) {
    const std::size_t i = (std::size_t(row) * width + std::size_t(column)) * 4;
    return int(rgba[i]) + int(rgba[i + 1]) + int(rgba[i + 2]);
}

// The angle (turns, in `steps` steps) whose band of radii [from, to) is brightest, read
// through `brightness_at(column, row)`: where the rim rises furthest.
template <typename Brightness>
float brightest_rim_turns(const DiskFrame& f, int steps, float from, float to, Brightness brightness_at) {
    float best_turns = -1.0f;
    int best = -1;
    for (int step = 0; step < steps; ++step) {
        const float turns = float(step) / float(steps);
        int sum = 0;
        for (float radius = from; radius < to; radius += 0.02f) {
            const auto [column, row] = f.pixel_at(radius, turns);
            sum += brightness_at(column, row);
        }
        if (sum > best) {
            best = sum;
            best_turns = turns;
        }
    }
    return best_turns;
}

inline float turn_distance(float a, float b) {
    const float d = std::abs(a - b);
    return std::min(d, 1.0f - d);
}

}  // namespace corvanite::testing
