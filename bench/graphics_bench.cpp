// The renderer on llvmpipe (needs a display, e.g. Xvfb): whole-frame time and per-pass GPU
// time with a trivial scene at 640x360 and 1280x720, with and without render scale and
// phosphor; and the cost of uploading one hop into each GPU feature ring.

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

#include "graphics/graphics_state.hpp"
#include "scene/scene_manager.hpp"
#include "scene/scene_views.hpp"

namespace corvanite {
namespace {

using P = AnalysisProduct;

// The trivial scene: clears only (the visualization pass still runs over the full target).
class ClearScene : public Scene {
public:
    // This is the value `render_scale` reports. `set_render_scale` always accepts a new value, and
    // `BM_RenderFrame` sets it directly.
    float scale = 1.0f;
    std::string_view id() const override { return "bench_scene"; }
    std::string_view display_name() const override { return "Bench"; }
    SceneRequirements requirements{{}, false, true};
    const SceneRequirements& analysis_subscriptions() const override { return requirements; }
    float render_scale() const override { return scale; }
    bool set_render_scale(float s) override {
        scale = s;
        return true;
    }
    // Every hook below does nothing and reports success, so the frame's cost is the renderer's own
    // passes.
    Result<void> create_gpu_resources(const SceneGpuSetup&) override { return {}; }
    void update(const SceneUpdateContext&) override {}
    void draw(gpu::RenderPass&, const SceneDrawContext&) override {}
    void settings_ui() override {}
    Result<nlohmann::json> serialize_controls() const override { return nlohmann::json::object(); }
    Result<void> deserialize_controls(const nlohmann::json&) override { return {}; }
};

// Owns SDL video, the window, the graphics state and a one-scene manager. On any setup failure it
// stores the message in `error` and returns early, leaving `graphics` null, so callers must check
// `graphics` before using it.
struct BenchRenderer {
    BenchRenderer(int width, int height, const SceneRequirements& merged = {}) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return;
        }
        window = SDL_CreateWindow("corvanite bench", 0, 0, width, height, SDL_WINDOW_OPENGL);
        if (window == nullptr) {
            error = SDL_GetError();
            return;
        }
        // The caller's requirements pass straight through. `BM_RingUploadPerHop` uses them to
        // request one product with a GPU retention of 256 hops.
        auto created = GraphicsState::create(window, merged);
        if (!created) {
            error = created.error().chain();
            return;
        }
        graphics = std::move(*created);
        std::vector<std::unique_ptr<Scene>> list;
        auto owned = std::make_unique<ClearScene>();
        // A raw pointer is kept before ownership moves into the list, so benchmarks can change the
        // scale. It stays valid only while `scenes` lives.
        scene = owned.get();
        list.push_back(std::move(owned));
        scenes = std::make_unique<SceneManager>(std::move(list), 0);
        // 48000 Hz and a hop of 512 match the snapshot that `BM_RingUploadPerHop` builds.
        views.epoch = AnalysisEpoch::at(0, 48000.0f, 512);
    }
    // The scenes and the graphics state are released before the window they were created from is
    // destroyed.
    ~BenchRenderer() {
        scenes.reset();
        graphics.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
    }
    // Each call advances time by a fixed 1/60 s, so frames do not depend on wall time. It returns
    // false when `render` reports an error.
    bool frame() {
        frame_info.delta_time = 1.0f / 60.0f;
        frame_info.time += frame_info.delta_time;
        // An empty overlay callback, so no overlays are drawn.
        auto overlays = [](SceneManager&, const OverlayStatus*) {};
        return graphics->render(frame_info, &views, *scenes, phosphor, overlays).has_value();
    }

    std::string error;
    SDL_Window* window = nullptr;
    std::unique_ptr<GraphicsState> graphics;
    std::unique_ptr<SceneManager> scenes;
    ClearScene* scene = nullptr;
    SceneViews views;
    SceneFrame frame_info;
    ScreenPhosphorSettings phosphor;
};

// args: width, height, scale percent, phosphor (0 off, 1 with bloom and bleed, 2 the panel's defaults)
void BM_RenderFrame(benchmark::State& state) {
    BenchRenderer r(int(state.range(0)), int(state.range(1)));
    if (!r.graphics) {
        state.SkipWithError(("no renderer: " + r.error).c_str());
        return;
    }
    // Converts the scale percentage to a fraction, for example 80 gives 0.8.
    r.scene->scale = float(state.range(2)) / 100.0f;
    // Mode 2 uses its own parameter set. Modes 0 and 1 share a second set, and only the enable
    // flag differs between them.
    r.phosphor = state.range(3) == 2 ? ScreenPhosphorSettings{true, 0.3f, 80.0f, 0.0f, 0.0f}
                                     : ScreenPhosphorSettings{state.range(3) != 0, 0.6f, 400.0f, 0.2f, 0.3f};
    // Three frames run unmeasured first. `poll_wait` then drains their GPU work before pass timing
    // is switched on.
    for (int i = 0; i < 3; ++i) {
        r.frame();
    }
    r.graphics->device().poll_wait();
    r.graphics->device().set_pass_timing(true);
    (void)r.graphics->device().take_pass_times();
    std::map<std::string, double> pass_ns;
    for (auto _ : state) {
        if (!r.frame()) {
            state.SkipWithError("render failed");
            break;
        }
        // The frame's GPU work finishes inside the measured time.
        (void)r.graphics->device().poll_wait();
        // Pass times are collected with timing paused and summed per pass label across iterations.
        state.PauseTiming();
        for (const auto& [label, ns] : r.graphics->device().take_pass_times()) {
            pass_ns[std::string(label)] += ns;
        }
        state.ResumeTiming();
    }
    for (const auto& [label, ns] : pass_ns) {
        // Reports the average per iteration in microseconds. For example, 3,000,000 ns summed over
        // 1000 iterations gives 3 us.
        state.counters[label + " us"] = benchmark::Counter(ns / 1000.0 / double(state.iterations()));
    }
}
BENCHMARK(BM_RenderFrame)
    ->ArgNames({"w", "h", "scale%", "phosphor"})
    ->Args({640, 360, 100, 0})
    ->Args({640, 360, 80, 1})
    ->Args({1280, 720, 100, 0})
    ->Args({1280, 720, 100, 1})
    ->Args({1280, 720, 80, 1})
    ->Args({1280, 720, 80, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One hop uploaded into the ring of one product (arg: product id).
void BM_RingUploadPerHop(benchmark::State& state) {
    const auto product = AnalysisProduct(state.range(0));
    // Requests only this product, with no CPU retention and 256 hops of GPU retention.
    SceneRequirements merged{{{Retention::None, Retention::Hops(256), product}}, false, false};
    BenchRenderer r(64, 64, merged);
    if (!r.graphics) {
        state.SkipWithError(("no renderer: " + r.error).c_str());
        return;
    }
    // One buffer of `freq_bins` values, each 0.25, serves both ears of every pushed entry.
    const std::uint32_t bins = feature_ring_kind(product)->freq_bins;
    auto values = std::make_shared<const std::vector<float>>(bins, 0.25f);
    ProductHistories snapshot;
    snapshot.hop_size = 512;
    snapshot.sample_rate_hz = 48000.0f;
    // Picks the snapshot ring that matches the product. Any id other than the first two falls
    // through to `CqtOctaveFoldStereo`.
    HistoryRing<HistoryEntry>& ring = product == P::StftMagnitudeStereo  ? snapshot.ring<P::StftMagnitudeStereo>()
                                      : product == P::CqtMagnitudeStereo ? snapshot.ring<P::CqtMagnitudeStereo>()
                                                                         : snapshot.ring<P::CqtOctaveFoldStereo>();
    ring = HistoryRing<HistoryEntry>(1);
    std::uint64_t hop = 0;
    for (auto _ : state) {
        ++hop;
        state.PauseTiming();
        // Pushing the entry and advancing both epochs to the entry's sample index (hop × 512)
        // happen with timing paused, so only `upload` is measured.
        ring.push_bounded(HistoryEntry{values, values, hop * 512, 512, 48000.0f});
        snapshot.stft_epoch = hop * 512;
        snapshot.cqt_epoch = hop * 512;
        state.ResumeTiming();
        AudioBuffer::upload(r.graphics->feature_streams(), r.graphics->queue(), snapshot);
    }
    (void)r.graphics->device().poll_wait();
    // Counts bins × 2 ears × 4 bytes per float per hop. For example, 1000 bins gives 8000 bytes
    // per iteration.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bins * 2 * 4);
}
BENCHMARK(BM_RingUploadPerHop)
    ->ArgName("product")
    ->Arg(int(AnalysisProduct::StftMagnitudeStereo))
    ->Arg(int(AnalysisProduct::CqtMagnitudeStereo))
    ->Arg(int(AnalysisProduct::CqtOctaveFoldStereo))
    ->Unit(benchmark::kMicrosecond);

// A new full-size render target (1920x1080) of the surface format (arg 0) or the phosphor
// history format (arg 1), zero-filled and finished on the GPU: what every resize, phosphor
// start and frame capture pays.
void BM_CreateFullSizeTarget(benchmark::State& state) {
    BenchRenderer r(64, 64);
    if (!r.graphics) {
        state.SkipWithError(("no renderer: " + r.error).c_str());
        return;
    }
    // Argument 0 selects the 8-bit sRGB format and argument 1 the 16-bit float format.
    const gpu::TextureFormat format =
        state.range(0) == 0 ? gpu::TextureFormat::Rgba8UnormSrgb : gpu::TextureFormat::Rgba16Float;
    const std::uint32_t usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding;
    for (auto _ : state) {
        // The texture is destroyed when each iteration's scope ends, so every iteration pays a
        // fresh creation.
        auto texture = r.graphics->device().create_texture({"bench target", 1920, 1080, format, usage});
        (void)r.graphics->device().poll_wait();
        benchmark::DoNotOptimize(texture.gl_name());
    }
}
// The `poll_wait` inside the loop keeps the GPU-side completion within the measured time.
BENCHMARK(BM_CreateFullSizeTarget)->ArgName("history_format")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvanite
