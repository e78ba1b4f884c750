#include "analysis/engine/engine_stages.hpp"
#include "analysis/engine/sensory_dissonance.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

// One ear's dissonance with `range(0)` peaks (the strongest 64 are paired: up to 2016 pairs),
// every peak audible.
static void BM_SensoryDissonance(benchmark::State& state) {
    std::vector<corvanite::SpectralPeak> peaks;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        corvanite::SpectralPeak p;
        p.frequency_hz = 80.0f + 11.0f * static_cast<float>(i);
        p.interpolated_hz = p.frequency_hz;
        p.amplitude = 1.0f + static_cast<float>((i * 37) % 101);
        p.confidence = 1.0f;
        peaks.push_back(p);
    }
    const std::vector<float> audibility(1024, 0.8f);
    corvanite::DissonanceScratch scratch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvanite::sensory_dissonance(peaks, audibility, 48000.0f, scratch));
    }
}
BENCHMARK(BM_SensoryDissonance)->Arg(8)->Arg(64)->Arg(400);

// The `dissonance` stage at one hop, both ears, with 300 peaks per ear of which the 64
// strongest are paired, every bin audible: the stage's own work without the transforms,
// the peak search and the loudness model that precede it.
static void BM_DissonanceStage(benchmark::State& state) {
    using namespace corvanite;
    const std::vector<AnalysisRequest> requests{{Retention::Latest, Retention::None, AnalysisProduct::DissonanceStereo}};
    const StageSetup setup = StageSetup::derive(48000.0f, 512, requests, AnalysisConfig{});
    EngineStages stages;
    build_engine_stages(stages, setup);
    AnalysisFrame frame = AnalysisFrame::create(48000.0f);
    const StageContext context = engine_stage_context(setup, stages, 0, 0);
    HopInputs inputs;
    StftFrame spectrum;
    spectrum.size = 8192;
    spectrum.hop_size = 512;
    spectrum.sample_rate_hz = 48000.0f;
    spectrum.sample_index = 1 << 20;
    inputs.stft_8192 = std::move(spectrum);
    for (std::size_t ear = 0; ear < 2; ++ear) {
        for (int i = 0; i < 300; ++i) {
            SpectralPeak p;
            p.frequency_hz = 60.0f + 16.0f * static_cast<float>(i) + 3.0f * static_cast<float>(ear);
            p.interpolated_hz = p.frequency_hz;
            p.bin = static_cast<std::uint32_t>(p.frequency_hz * 8192.0f / 48000.0f);
            p.amplitude = 1.0f + static_cast<float>((i * 37) % 101);
            p.confidence = 1.0f;
            stages.stft.peaks[ear].push_back(p);
        }
        auto& audibility = stages.loudness.model->main_states[ear].audibility;
        std::fill(audibility.begin(), audibility.end(), 0.8f);
    }
    // The stage reads the audibility as given, not as computed from the (empty) power spectrum.
    stages.loudness.full_audibility = true;
    for (auto _ : state) {
        run_engine_stage(stages, AnalysisStage::Dissonance, inputs, context, frame);
        benchmark::DoNotOptimize(frame.dissonance);
    }
}
BENCHMARK(BM_DissonanceStage);
