/*
 * Times the roughness analyzer three ways: pushing one 512-sample noise hop per iteration with the
 * AVX2 or the scalar kernel, a single compute() after one second of noise, and the engine's
 * pattern of four pushes per evaluation. The push and per-ear benchmarks report audio seconds per
 * CPU second.
 */
#include "analysis/roughness/roughness_analyzer.hpp"

#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr float kRateHz = 48000.0f;

// Seeded with 1, so every call returns the same Gaussian noise with standard deviation 0.1.
std::vector<float> noise_hop(std::size_t count) {
    std::mt19937 rng(1);
    std::normal_distribution<float> dist(0.0f, 0.1f);
    std::vector<float> out(count);
    for (auto& v : out) v = dist(rng);
    return out;
}

// One hop of 512 samples per iteration; "x_real_time" is audio seconds per CPU second.
void push_hops(benchmark::State& state, corvanite::RoughnessKernel kernel) {
    corvanite::RoughnessAnalyzer analyzer(kRateHz, 96.0f, kernel);
    // Without AVX2, a Best analyzer would time a different kernel under the AVX2 name, so the run
    // is skipped instead.
    if (kernel == corvanite::RoughnessKernel::Best && !analyzer.uses_avx2()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const std::vector<float> hop = noise_hop(512);
    for (auto _ : state) {
        analyzer.push(hop);
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(state.iterations()) * 512.0;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    // kIsRate divides by CPU time: 100 iterations are 51200 samples, about 1.07 s of audio.
    state.counters["x_real_time"] = benchmark::Counter(samples / kRateHz, benchmark::Counter::kIsRate);
}

void BM_RoughnessPushAvx2(benchmark::State& state) { push_hops(state, corvanite::RoughnessKernel::Best); }
void BM_RoughnessPushScalar(benchmark::State& state) { push_hops(state, corvanite::RoughnessKernel::Scalar); }

void BM_RoughnessCompute(benchmark::State& state) {
    corvanite::RoughnessAnalyzer analyzer(kRateHz, 96.0f);
    // One second of noise goes in before timing, so compute() never runs on an analyzer that has
    // had no input.
    analyzer.push(noise_hop(48000));
    for (auto _ : state) {
        benchmark::DoNotOptimize(analyzer.compute());
    }
}

// One ear as the engine runs it: a hop pushed every hop, an evaluation every fourth.
void BM_RoughnessPerEarRealTime(benchmark::State& state) {
    corvanite::RoughnessAnalyzer analyzer(kRateHz, 96.0f);
    const std::vector<float> hop = noise_hop(512);
    // 32 hops (16384 samples) are pushed before timing.
    for (int i = 0; i < 32; ++i) analyzer.push(hop);
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i) analyzer.push(hop);
        benchmark::DoNotOptimize(analyzer.compute());
    }
    // Each iteration covers 4 × 512 = 2048 samples, about 42.7 ms of audio at 48 kHz.
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 2048.0 / kRateHz, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_RoughnessPushAvx2);
BENCHMARK(BM_RoughnessPushScalar);
BENCHMARK(BM_RoughnessCompute);
BENCHMARK(BM_RoughnessPerEarRealTime);
