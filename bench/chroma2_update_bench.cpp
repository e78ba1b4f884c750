// The Chroma 2 scene's CPU update per display frame: clock, newest constant-Q item, per-bin
// tables, the heard helix with both ears' audibility and tonal gates, the drive of the disk,
// layer focus, packing of the 20336-byte uniform image and the diagnostics. The GPU writes
// are left out (they belong to the GPU layer). Each iteration sees a new constant-Q item, as
// at 60 frames per second with a hop every 10.7 ms. Target: well under 1 ms per frame.

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "scene/chroma_disk2/chroma2_scene.hpp"
#include "scene/chroma_disk2/frame_update.hpp"

namespace {

using namespace corvanite;

std::shared_ptr<const std::vector<float>> noise_array(std::size_t n, float scale, std::uint32_t seed) {
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = scale * static_cast<float>(seed >> 8) / 16777216.0f;
    }
    return std::make_shared<const std::vector<float>>(std::move(v));
}

// A live two-ear store with constant-Q, excitation and tonality items at `sample_index`.
std::shared_ptr<const ProductHistories> program_store(std::uint64_t sample_index, const SharedF32& bands) {
    ProductHistories store;
    store.analysis_generation = 1;
    store.sample_rate_hz = 48000.0f;
    store.presentation = 1;
    store.cqt_magnitude = HistoryRing<HistoryEntry>(1);
    store.cqt_magnitude.push_bounded(HistoryEntry{noise_array(kHelixBins, 0.01f, 1), noise_array(kHelixBins, 0.01f, 2),
                                                  sample_index, 512, 48000.0f});
    store.excitation = HistoryRing<ExcitationRecord>(1);
    ExcitationRecord e;
    e.audibility_left = noise_array(1024, 1.0f, 3);
    e.audibility_right = noise_array(1024, 1.0f, 4);
    e.stamp.fill_ratio = 1.0f;
    store.excitation.push_bounded(e);
    store.tonality_hms = HistoryRing<TonalityHmsRecord>(1);
    TonalityHmsRecord t;
    t.left.specific_tonality = noise_array(53, 0.2f, 5);
    t.right.specific_tonality = noise_array(53, 0.2f, 6);
    t.band_centres_hz = bands;
    t.stamp.fill_ratio = 1.0f;
    store.tonality_hms.push_bounded(t);
    return std::make_shared<const ProductHistories>(std::move(store));
}

void BM_Chroma2CpuUpdatePerFrame(benchmark::State& state) {
    std::vector<float> centres(53);
    for (std::size_t i = 0; i < centres.size(); ++i) {
        centres[i] = 50.0f * std::pow(1.1f, static_cast<float>(i));
    }
    const SharedF32 bands = std::make_shared<const std::vector<float>>(centres);
    // Two stores that alternate, so every frame meets a new item without building one.
    const std::shared_ptr<const ProductHistories> stores[2] = {program_store(512, bands), program_store(1024, bands)};
    Chroma2Scene scene;
    SceneFrame frame;
    frame.delta_time = 1.0f / 60.0f;
    frame.smoothed_fps = 60.0f;
    SceneUniforms staging;
    std::size_t i = 0;
    for (auto _ : state) {
        FrameState s = advance_frame_clock(scene, frame, stores[i++ & 1]);
        reset_on_new_run(scene, s);
        take_newest_cqt(scene, s);
        HelixDiagnostics helix;
        if (s.has_cqt) {
            helix = update_scene_helix(scene, s);
        }
        pack_frame(scene, s, helix, staging);
        benchmark::DoNotOptimize(staging);
        benchmark::DoNotOptimize(scene.helix.data());
    }
}
BENCHMARK(BM_Chroma2CpuUpdatePerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
