#include "analysis/engine/sensory_dissonance.hpp"

#include <cstdint>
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
