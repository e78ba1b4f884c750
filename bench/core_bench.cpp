/*
 * Times `corvanite::sort_total_order` on 4096 floats drawn uniformly from [-1, 1) with a fixed
 * seed, copying the same unsorted source back before each pass so every iteration sorts identical
 * input.
 */
#include "core/numeric.hpp"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

static void BM_SortTotalOrder4096(benchmark::State& state) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> source(4096);
    for (auto& v : source) v = dist(rng);
    std::vector<float> work(source.size());
    for (auto _ : state) {
        work = source;
        corvanite::sort_total_order(std::span<float>(work));
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_SortTotalOrder4096);
