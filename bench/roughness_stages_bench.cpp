// The roughness stage (and, once the loudness stages exist, modulation and annoyance) per
// hop through the engine: `x_real_time` is seconds of 48 kHz stereo audio per CPU second
// of the whole process (both ears, the right one on the ear-split worker).

#include <cmath>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/engine/engine.hpp"

namespace {

constexpr float kRate = 48000.0f;

std::vector<float> am_tone(std::size_t count, double modulation_hz) {
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / kRate;
        out[n] = static_cast<float>(0.01 * (1.0 - std::cos(2.0 * std::numbers::pi * modulation_hz * t)) *
                                    std::sin(2.0 * std::numbers::pi * 1000.0 * t));
    }
    return out;
}

void run_engine(benchmark::State& state, corvanite::AnalysisProduct product) {
    const std::vector<float> signal = am_tone(static_cast<std::size_t>(kRate) * 4, 70.0);
    corvanite::AnalysisEngine engine(kRate, 512,
                                     {corvanite::AnalysisRequest{corvanite::Retention::Latest,
                                                                 corvanite::Retention::None, product}},
                                     corvanite::AnalysisConfig{}, std::make_shared<corvanite::StageStats>());
    std::size_t at = 0;
    std::size_t hops = 0;
    for (auto _ : state) {
        if (at + 512 > signal.size()) at = 0;
        auto block = std::span(signal).subspan(at, 512);
        benchmark::DoNotOptimize(engine.process_offline(block, block, 1.0f));
        at += 512;
        ++hops;
    }
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(hops) * 512.0 / kRate, benchmark::Counter::kIsRate);
}

void BM_RoughnessStagePerHop(benchmark::State& state) { run_engine(state, corvanite::AnalysisProduct::RoughnessStereo); }
// Loudness stages plus the modulation history and its analysis every fourth hop.
void BM_ModulationStagePerHop(benchmark::State& state) { run_engine(state, corvanite::AnalysisProduct::ModulationStereo); }
// Loudness, modulation, roughness and annoyance together.
void BM_AnnoyanceStagesPerHop(benchmark::State& state) { run_engine(state, corvanite::AnalysisProduct::AnnoyanceStereo); }

}  // namespace

BENCHMARK(BM_RoughnessStagePerHop)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ModulationStagePerHop)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_AnnoyanceStagesPerHop)->MeasureProcessCPUTime()->UseRealTime();
