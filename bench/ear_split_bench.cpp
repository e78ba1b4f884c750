// The ear-split hand-over: wall time of one `run_pair` whose two halves each spin for
// `work_us` (0 = empty halves), with the threads sleeping between pairs or polling (the
// offline form's mode, where the processors allow it). The time per pair beyond `work_us` is the cost of the
// hand-over: posting, waking the worker, and waking the caller again when the right half
// ends after the left one.

#include <chrono>

#include <benchmark/benchmark.h>

#include "analysis/ear_split/ear_split_worker.hpp"

namespace {

void spin_for(std::chrono::nanoseconds work) {
    const auto until = std::chrono::steady_clock::now() + work;
    while (std::chrono::steady_clock::now() < until) {
    }
}

void BM_EarSplitPair(benchmark::State& state) {
    const std::chrono::microseconds work(state.range(0));
    corvanite::EarSplitWorker worker;
    if (state.range(1) != 0) {
        worker.poll_between_pairs();
    }
    for (auto _ : state) {
        worker.run_pair([&] { spin_for(work); }, [&] { spin_for(work); });
    }
}
BENCHMARK(BM_EarSplitPair)
    ->ArgNames({"work_us", "polling"})
    ->ArgsProduct({{0, 40, 400}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
