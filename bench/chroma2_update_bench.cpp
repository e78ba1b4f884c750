// The Chroma 2 scene's CPU update per display frame. The GPU writes are left out (they
// belong to the GPU layer). Target: well under 1 ms per frame.
//
// - DiskOnly: clock, newest constant-Q item, per-bin tables, the heard helix with both ears'
//   audibility and tonal gates, layer focus, packing of the 20336-byte uniform image and the
//   diagnostics, with no percept layer run (a store with only the helix's products). Each
//   iteration sees a new constant-Q item, as at 60 frames per second with a hop every 10.7 ms.
// - EveryLayer: the whole update over the snapshots of a real analysis of busy music-like
//   input (plucked melody, chord, bass, hi-hat clicks and noise in two slightly different
//   ears), one snapshot per frame, so every layer reads new items as in a live window.

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "scene/chroma_disk2/chroma2_scene.hpp"
#include "analysis/engine/engine.hpp"
#include "scene/chroma_disk2/frame_update.hpp"
#include "scene/chroma_disk2/percept_layers.hpp"

namespace {

using namespace corvanite;
using P = AnalysisProduct;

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
    store.ring<P::CqtMagnitudeStereo>() = HistoryRing<HistoryEntry>(1);
    store.ring<P::CqtMagnitudeStereo>().push_bounded(HistoryEntry{
        noise_array(kHelixBins, 0.01f, 1), noise_array(kHelixBins, 0.01f, 2), sample_index, 512, 48000.0f});
    store.ring<P::ExcitationStereo>() = HistoryRing<ExcitationRecord>(1);
    ExcitationRecord e;
    e.audibility_left = noise_array(1024, 1.0f, 3);
    e.audibility_right = noise_array(1024, 1.0f, 4);
    e.stamp.fill_ratio = 1.0f;
    store.ring<P::ExcitationStereo>().push_bounded(e);
    store.ring<P::TonalityHmsStereo>() = HistoryRing<TonalityHmsRecord>(1);
    TonalityHmsRecord t;
    t.left.specific_tonality = noise_array(53, 0.2f, 5);
    t.right.specific_tonality = noise_array(53, 0.2f, 6);
    t.band_centres_hz = bands;
    t.stamp.fill_ratio = 1.0f;
    store.ring<P::TonalityHmsStereo>().push_bounded(t);
    return std::make_shared<const ProductHistories>(std::move(store));
}

void BM_Chroma2CpuUpdateDiskOnly(benchmark::State& state) {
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
        pack_frame(scene, s, helix, PerceptOutputs{}, staging);
        benchmark::DoNotOptimize(staging);
        benchmark::DoNotOptimize(scene.heard.helix.data());
    }
}
BENCHMARK(BM_Chroma2CpuUpdateDiskOnly)->Unit(benchmark::kMicrosecond);

// Seconds of music-like sound at 48 kHz for one ear; `detune` shifts the other ear a little.
std::vector<float> busy_music(float seconds, float detune, std::uint32_t seed) {
    constexpr float kRate = 48000.0f;
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    const float melody[] = {440.0f, 493.88f, 554.37f, 587.33f, 659.26f, 587.33f, 554.37f, 493.88f};
    const std::size_t n = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // Plucked melody: a new note every 0.2 s with three harmonics and a fast decay.
        const std::size_t note = static_cast<std::size_t>(t / 0.2f);
        const float since = t - 0.2f * static_cast<float>(note);
        const float f0 = melody[note % 8] * detune;
        float v = 0.0f;
        for (int h = 1; h <= 3; ++h) {
            v += 0.12f / static_cast<float>(h) * std::sin(kTwoPi * f0 * static_cast<float>(h) * t);
        }
        v *= std::exp(-since / 0.15f);
        // A sustained chord with a minor second in it, and a bass.
        v += 0.05f * (std::sin(kTwoPi * 261.63f * t) + std::sin(kTwoPi * 277.18f * t) + std::sin(kTwoPi * 392.0f * t));
        v += 0.1f * std::sin(kTwoPi * 65.41f * t);
        // Hi-hat: noise bursts every 0.25 s, and a little noise throughout.
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        const float hat = std::fmod(t, 0.25f) < 0.02f ? 0.25f : 0.01f;
        x[i] = v + hat * noise;
    }
    return x;
}

void BM_Chroma2CpuUpdateEveryLayer(benchmark::State& state) {
    Chroma2Scene scene;
    const std::vector<AnalysisRequest> requests = scene.analysis_subscriptions().requests;
    AnalysisConfig config;
    config.emit_cqt_during_warmup = true;
    AnalysisEngine engine(48000.0f, 512, requests, config, std::make_shared<StageStats>());
    ProductHistories live = ProductHistories::for_requests(48000.0f, requests, 1, 1);
    const std::vector<float> left = busy_music(4.0f, 1.0f, 7);
    const std::vector<float> right = busy_music(4.0f, 1.003f, 8);
    const ProcessOutput out = engine.process_offline(left, right, 1.0f);
    std::vector<std::shared_ptr<const ProductHistories>> snapshots;
    for (const AnalysisFrame& f : out.frames) {
        snapshots.push_back(std::make_shared<const ProductHistories>(live.push_frame(f)));
    }
    // The first second warms the models up; frames come from the rest.
    const std::size_t first = snapshots.size() / 4;

    SceneFrame frame;
    frame.delta_time = 512.0f / 48000.0f;
    frame.smoothed_fps = 48000.0f / 512.0f;
    SceneUniforms staging;
    std::size_t i = first;
    std::uint64_t blooms = 0;
    std::uint64_t braces = 0;
    for (auto _ : state) {
        if (i == snapshots.size()) {
            state.PauseTiming();
            i = first;
            scene.reset_analysis_state();
            state.ResumeTiming();
        }
        compute_frame(scene, frame, snapshots[i++], staging);
        blooms += scene.percept_diagnostics.onsets.bloom_triggered ? 1 : 0;
        braces += scene.percept_diagnostics.drawn.braces;
        benchmark::DoNotOptimize(staging);
    }
    state.counters["blooms_per_frame"] = benchmark::Counter(static_cast<double>(blooms) / state.iterations());
    state.counters["braces_per_frame"] = benchmark::Counter(static_cast<double>(braces) / state.iterations());
}
BENCHMARK(BM_Chroma2CpuUpdateEveryLayer)->Unit(benchmark::kMicrosecond);

}  // namespace
