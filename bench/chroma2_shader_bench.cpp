// The Chroma 2 shader's time per frame on the GPU at hand (llvmpipe under Xvfb here): one
// full-screen draw into an sRGB target of 640x360 and of 1280x720, waited for with a
// blocking poll, over a helix with a chord, a noise floor and default controls: with the
// percept layers idle (no events, no air, no tremor: each layer leaves at its first test)
// and with every layer busy (grain with twinkle, tremor skin, 16 braces, 8 blooms with
// retained spectra, 8 linked steps of the melodic current, 4 rays), each as a steady
// picture draws it (its layer variants built). Needs a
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
    gpu::BindGroup globals_group;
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
        globals_group =
            device.create_bind_group("globals bind group", globals_layout, {{0, gpu::BufferBinding{&globals_buffer}}});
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
        globals_group = {};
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

// Every percept layer at its busiest: the most events the block holds, all live.
void make_layers_busy(SceneUniforms& u) {
    u.air.x = 1.0f;
    u.air.z = 0.2f;
    u.air_bands = {0.3f, 0.4f, 0.3f, 17.25f};
    u.air_texture = {0.2f, 0.0f, 1.0f, 0.0f};
    u.fx = {1.0f, 1.0f, 1.1f, 1.0f};
    u.counts = {16.0f, 8.0f, 4.0f, 8.0f};
    for (std::size_t i = 0; i < kDyadTrackSlots; ++i) {
        const float low = 432.0f + 9.0f * float(i);
        u.dyads[i] = {low, low + 13.0f + float(i), 0.8f, 0.6f};
    }
    for (std::size_t i = 0; i < kOnsetBloomSlots; ++i) {
        u.onset_blooms[i] = {0.25f, 0.8f, 0.1f * float(i), 0.13f * float(i)};
        u.onset_bloom_traits[i] = {0.5f, 0.5f, 0.2f, 1.0f};
        for (std::size_t c = 0; c < kFoldBins; ++c) {
            u.onset_profiles[i * kFoldBins + c] = {0.5f, 0.4f, 0.3f, 1.0f};
        }
    }
    for (std::size_t i = 0; i < kMaxRays; ++i) {
        u.rays[i] = {600.0f + 40.0f * float(i), 0.8f, 2.0f, 0.0f};
    }
    for (std::size_t i = 0; i < kAttackTraceSlots; ++i) {
        u.attack_traces[i] = {1.0f, 0.1f, i == 0 ? -1.0f : 0.7f, i == 0 ? -1.0f : 0.3f};
        const float position = 576.0f + 14.0f * float(i);
        const float a = 1.5707963f + 6.2831853f * std::fmod(position, 144.0f) / 144.0f;
        u.attack_glints[3 * i] = {0.4f * std::cos(a), 0.4f * std::sin(a), 1.0f, position};
    }
}

// The event counts of music: 15 of the 16 brace slots live between the pitch classes of
// a few chords (short and long routes, some near a tritone), 3 blooms at different ages,
// 4 melodic-current slots of which 3 are linked steps, 2 rays, air with twinkle and tremor.
void make_layers_musical(SceneUniforms& u) {
    u.air.x = 0.6f;
    u.air.z = 0.1f;
    u.air_bands = {0.2f, 0.5f, 0.3f, 7.5f};
    u.air_texture = {-0.1f, 0.0f, 0.6f, 0.0f};
    u.fx = {0.8f, 1.0f, 1.0f, 1.0f};
    u.counts = {16.0f, 3.0f, 2.0f, 4.0f};
    const float pitch_classes[] = {36.0f, 48.0f, 84.0f, 108.0f, 120.0f, 12.0f, 60.0f};
    for (std::size_t i = 0; i < kDyadTrackSlots; ++i) {
        const float low = 432.0f + pitch_classes[i % 7];
        const float high = 576.0f + pitch_classes[(i * 3 + 2) % 7] + (i % 5 == 0 ? 0.5f : 0.0f);
        u.dyads[i] = {low, high, i == 15 ? 0.0f : 0.2f + 0.05f * float(i % 9), 0.1f * float(i % 10)};
    }
    for (std::size_t i = 0; i < 3; ++i) {
        u.onset_blooms[i] = {0.2f + 0.05f * float(i), 0.7f - 0.2f * float(i), 0.3f * float(i), 0.31f * float(i)};
        u.onset_bloom_traits[i] = {0.6f, 0.4f, 0.1f, 1.0f};
        for (std::size_t c = 0; c < kFoldBins; ++c) {
            u.onset_profiles[i * kFoldBins + c] = {0.4f, 0.3f, 0.2f, 0.8f};
        }
    }
    for (std::size_t i = 0; i < 2; ++i) {
        u.rays[i] = {600.0f + 84.0f * float(i), 0.6f, 1.5f, 0.0f};
    }
    for (std::size_t i = 0; i < 4; ++i) {
        u.attack_traces[i] = {0.9f, 0.2f, i == 0 ? -1.0f : 0.5f, i == 0 ? -1.0f : 0.25f + 0.1f * float(i)};
        const float position = 576.0f + 12.0f * float(i * 3 % 7);
        const float a = 1.5707963f + 6.2831853f * std::fmod(position, 144.0f) / 144.0f;
        u.attack_glints[3 * i] = {0.55f * std::cos(a), 0.55f * std::sin(a), 1.0f, position};
    }
}

void BM_Chroma2ShaderFrame(benchmark::State& state) {
    static ShaderRig rig;
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const auto height = static_cast<std::uint32_t>(state.range(1));
    const std::int64_t layers = state.range(2);  // 0 idle, 1 every slot full, 2 music

    // A C major chord over a quiet floor, in several octaves.
    std::vector<float> helix(kHelixBins, 0.0004f);
    for (std::size_t o = 2; o < 7; ++o) {
        for (std::size_t pc : {36u, 84u, 120u}) {  // C, E, G (fold bins from A)
            helix[o * kFoldBins + pc] = 0.01f;
        }
    }
    const Chroma2Params params;
    PerceptOutputs out;
    out.exposure.effective_gain = effective_gain(1.0f, params.disk_gain);
    out.exposure.fold_average_drive = fold_average_drive(helix, out.exposure.effective_gain);
    SceneUniforms uniforms;
    pack_scene_uniforms(params, apply_layer_focus(params, PerceptFocus::All, {}), PerceptLayerState{}, out, uniforms);
    if (layers == 1) {
        make_layers_busy(uniforms);
    } else if (layers == 2) {
        make_layers_musical(uniforms);
    }
    const float globals[4] = {0.0f, 0.0f, float(width), float(height)};
    rig.queue.write_buffer(rig.globals_buffer, 0, std::as_bytes(std::span(globals)));
    // The same frame uploaded until its layer variants are built, as a steady picture gets.
    for (std::uint32_t i = 0; i < rig.resources.variants.frames_before_building; ++i) {
        upload_chroma2_buffers(rig.resources, rig.device, rig.queue, helix, uniforms);
    }

    auto target = rig.device.create_texture(
        {"bench target", width, height, gpu::TextureFormat::Rgba8UnormSrgb, gpu::TextureUsage::RenderAttachment});
    auto view = target.create_view();
    const auto draw_once = [&] {
        auto encoder = rig.device.create_command_encoder("bench encoder");
        {
            auto pass = encoder.begin_render_pass({"visualization pass", {{&view}}});
            draw_chroma2(rig.resources, pass, rig.globals_group);
        }
        rig.queue.submit(encoder.finish());
        return rig.device.poll_wait();
    };
    // The driver compiles the program on its first draw.
    draw_once();
    for (auto _ : state) {
        if (!draw_once()) {
            state.SkipWithError("poll failed");
            break;
        }
    }
    state.counters["pixels"] = double(width) * height;
}
BENCHMARK(BM_Chroma2ShaderFrame)
    ->ArgNames({"width", "height", "layers"})
    ->Args({640, 360, 0})
    ->Args({640, 360, 1})
    ->Args({640, 360, 2})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
