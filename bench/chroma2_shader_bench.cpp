// The Chroma 2 shader's time per frame on the GPU at hand (llvmpipe under Xvfb here): one
// full-screen draw into an sRGB target of 640x360 and of 1280x720, waited for with a
// blocking poll, over a helix with a chord, a noise floor and default controls. Needs a
// display (DISPLAY); skipped without one. The real target, 160 Hz at 3840x2160, needs a
// real GPU.

#include <SDL.h>

#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "gpu/device.hpp"
#include "gpu/instance.hpp"
#include "scene/chroma_disk2/chroma2_gpu_resources.hpp"
#include "scene/chroma_disk2/chroma2_scene.hpp"
#include "scene/chroma_disk2/disk_drive.hpp"
#include "scene/chroma_disk2/uniform_packing.hpp"

namespace {

using namespace corvanite;

struct ShaderRig {
    SDL_Window* window = nullptr;
    gpu::Instance instance;
    gpu::Surface surface;
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
    gpu::BindGroupLayout globals_layout;
    gpu::Buffer globals_buffer;
    std::unique_ptr<gpu::BindGroup> globals_group;
    Chroma2GpuResources resources;
    std::string error;

    ShaderRig() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return;
        }
        window = SDL_CreateWindow("chroma 2 bench", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window == nullptr) {
            error = SDL_GetError();
            return;
        }
        auto s = instance.create_surface(window);
        auto a = s ? instance.request_adapter(*s) : std::unexpected(s.error());
        if (!a) {
            error = a.error().chain();
            return;
        }
        surface = std::move(*s);
        adapter = std::move(*a);
        auto d = adapter.request_device("bench device");
        if (!d) {
            error = d.error().chain();
            return;
        }
        device = std::move(d->first);
        queue = std::move(d->second);
        globals_layout =
            device.create_bind_group_layout("globals layout", {{0, gpu::ShaderStage::All, gpu::BindingType::UniformBuffer}});
        globals_buffer = device.create_buffer({"globals buffer", 16, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
        globals_group = std::make_unique<gpu::BindGroup>(
            device.create_bind_group("globals bind group", globals_layout, {{0, gpu::BufferBinding{&globals_buffer}}}));
        const SceneGpuSetup setup{device,         queue,          globals_layout, globals_layout,
                                  globals_layout, globals_layout, gpu::TextureFormat::Rgba8UnormSrgb};
        auto created = create_chroma2_gpu_resources(setup);
        if (!created) {
            error = created.error().chain();
            return;
        }
        resources = std::move(*created);
    }
    ~ShaderRig() {
        resources = {};
        globals_group.reset();
        globals_buffer = {};
        globals_layout = {};
        device = {};
        queue = {};
        surface = {};
        adapter = {};
        instance = {};
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
    }
};

void BM_Chroma2ShaderFrame(benchmark::State& state) {
    static ShaderRig rig;
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const auto height = static_cast<std::uint32_t>(state.range(1));

    // A C major chord over a quiet floor, in several octaves.
    std::vector<float> helix(kHelixBins, 0.0004f);
    for (std::size_t o = 2; o < 7; ++o) {
        for (std::size_t pc : {36u, 84u, 120u}) {  // C, E, G (fold bins from A)
            helix[o * kFoldBins + pc] = 0.01f;
        }
    }
    const Chroma2Params params;
    PackingInputs in;
    in.effective_gain = effective_gain(1.0f, params.disk_gain);
    in.fold_average_drive = fold_average_drive(helix, in.effective_gain);
    SceneUniforms uniforms;
    pack_scene_uniforms(params, apply_layer_focus(params, PerceptFocus::All, {}), in, uniforms);
    const float globals[4] = {0.0f, 0.0f, float(width), float(height)};
    rig.queue.write_buffer(rig.globals_buffer, 0, std::as_bytes(std::span(globals)));
    upload_chroma2_buffers(rig.resources, rig.queue, helix, uniforms);

    auto target = rig.device.create_texture(
        {"bench target", width, height, gpu::TextureFormat::Rgba8UnormSrgb, gpu::TextureUsage::RenderAttachment});
    auto view = target.create_view();
    for (auto _ : state) {
        auto encoder = rig.device.create_command_encoder("bench encoder");
        {
            auto pass = encoder.begin_render_pass({"visualization pass", {{&view}}});
            draw_chroma2(rig.resources, pass, *rig.globals_group);
        }
        rig.queue.submit(encoder.finish());
        if (!rig.device.poll_wait()) {
            state.SkipWithError("poll failed");
            break;
        }
    }
    state.counters["pixels"] = double(width) * height;
}
BENCHMARK(BM_Chroma2ShaderFrame)->Args({640, 360})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
