#include "analysis/partials/partial_tracker.hpp"

#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

// One tracker update per hop with `range(0)` peaks spread over 50 ... 5000 Hz whose
// frequencies wander slightly from hop to hop, as a busy mix gives them, at 48 kHz.
static void BM_PartialTrackerUpdate(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> jitter(-0.002f, 0.002f);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    std::vector<corvanite::SpectralPeak> base(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto& p = base[i];
        p.frequency_hz = 50.0f + 4950.0f * static_cast<float>(i) / static_cast<float>(count);
        p.interpolated_hz = p.frequency_hz;
        p.bin = static_cast<std::uint32_t>(p.frequency_hz * 8192.0f / 48000.0f);
        p.amplitude = level(rng) * level(rng);
        p.confidence = 0.4f + 0.6f * level(rng);
    }
    std::vector<std::vector<corvanite::SpectralPeak>> hops(64, base);
    for (auto& hop : hops) {
        for (auto& p : hop) p.frequency_hz *= 1.0f + jitter(rng);
    }
    corvanite::PartialTracker tracker(48000.0f);
    std::size_t h = 0;
    for (auto _ : state) {
        tracker.update(hops[h++ % hops.size()]);
        benchmark::DoNotOptimize(tracker.tracks().data());
    }
}
BENCHMARK(BM_PartialTrackerUpdate)->Arg(20)->Arg(200)->Arg(1000);
