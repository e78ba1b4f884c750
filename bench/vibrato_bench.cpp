/*
 * Benchmarks one VibratoAnalyzer update over 64 partial tracks whose frequencies all move together
 * under a slow modulation, advanced one hop per call after 300 untimed warm-up updates.
 */
#include "analysis/vibrato/vibrato_analyzer.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

// One update with a full tracker's worth of tracks (64), every history full, at 48 kHz.
static void BM_VibratoUpdate64Tracks(benchmark::State& state) {
    corvanite::VibratoAnalyzer analyzer(48000.0f, 512);
    std::vector<corvanite::PartialTrackItem> tracks;
    for (std::uint64_t id = 0; id < 64; ++id) {
        tracks.push_back({id, 110.0f * static_cast<float>(id + 1), 1.0f / static_cast<float>(id + 1), 100, false});
    }
    std::vector<float> base;
    for (const auto& t : tracks) base.push_back(t.frequency_hz);
    std::uint64_t hop = 0;
    auto step = [&] {
        // Each hop scales every base frequency by 2 to the power 0.04·sin(0.4·hop), a swing of
        // ±0.04 octave repeating about every 15.7 hops.
        const float mod = std::exp2(0.04f * std::sin(0.4f * static_cast<float>(hop++)));
        for (std::size_t i = 0; i < tracks.size(); ++i) tracks[i].frequency_hz = base[i] * mod;
        return analyzer.update(tracks);
    };
    for (int i = 0; i < 300; ++i) step();
    for (auto _ : state) {
        benchmark::DoNotOptimize(step());
    }
}
BENCHMARK(BM_VibratoUpdate64Tracks);
