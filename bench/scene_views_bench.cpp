// The per-redraw work of the scene framework on the main thread: asking the active scene
// for its requirements and assembling its views from a published snapshot (the default
// store, whose rings hold arrays of the engine's lengths).

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "scene/chroma_disk2/chroma2_scene.hpp"
#include "scene/scene_views.hpp"

namespace {

using namespace corvanite;

void BM_Chroma2ViewsAssembly(benchmark::State& state) {
    const Chroma2Scene scene;
    const auto snapshot = std::make_shared<const ProductHistories>(ProductHistories::create(48000.0f));
    const std::vector<float> waveform(2048, 0.0f);
    for (auto _ : state) {
        const SceneRequirements requirements = scene.analysis_subscriptions();
        auto views = SceneViews::assemble(waveform, waveform, snapshot, requirements);
        benchmark::DoNotOptimize(views);
    }
}
BENCHMARK(BM_Chroma2ViewsAssembly);

void BM_Chroma2ControlsRoundTrip(benchmark::State& state) {
    Chroma2Scene scene;
    for (auto _ : state) {
        auto value = scene.serialize_controls();
        benchmark::DoNotOptimize(scene.deserialize_controls(*value));
    }
}
BENCHMARK(BM_Chroma2ControlsRoundTrip);

}  // namespace
