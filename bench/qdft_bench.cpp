// One constant-Q channel per update form, at 48 kHz with the engine's parameters.
// Each iteration pushes one second of audio into one channel; the counter
// `stereo_x_realtime` is the real-time factor of the engine's two channels together.

#include "qdft/qdft.hpp"
#include "qdft/qdft_pair.hpp"

#include <algorithm>
#include <random>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr float kRateHz = 48000.0f;

void run_qdft_channel(benchmark::State& state, corvanite::QdftCpuFeatures features) {
    const corvanite::QdftCpuFeatures cpu = corvanite::QdftCpuFeatures::detect();
    if ((features.avx2 && !cpu.avx2) || (features.avx512f && !cpu.avx512f)) {
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }
    corvanite::Qdft q(kRateHz, corvanite::kQdftFminHz, corvanite::kQdftFmaxHz, corvanite::kQdftBinsPerOctave,
                      corvanite::kQdftQuality, corvanite::kQdftLatency, corvanite::kQdftWindow, features);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> second(static_cast<std::size_t>(kRateHz));
    for (float& x : second) x = dist(rng);
    for (float x : second) q.push(x);  // warm caches and the ring
    for (auto _ : state) {
        for (float x : second) q.push(x);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(second.size()));
    // One second of mono per iteration is half a second of the stereo pair.
    state.counters["stereo_x_realtime"] =
        benchmark::Counter(0.5, benchmark::Counter::kIsIterationInvariantRate);
}

// How a pair benchmark feeds one second of stereo into the pair.
enum class PairFeed { SampleBySample, Queued, Blocks };

// The engine's pair, fed one second of stereo per iteration:
// - SampleBySample: left then right per sample, as the engine used to; both channels'
//   working sets compete for the caches, unlike one channel alone;
// - Queued: as the engine feeds it now, one stereo sample at a time into the pair's queue
//   (a full queue goes into both transforms as one block per channel), and the readout of
//   both channels at every 512-sample hop;
// - Blocks: both channels in blocks of state.range(0) samples, left then right per block,
//   to compare block lengths.
void run_qdft_pair(benchmark::State& state, corvanite::QdftCpuFeatures features, PairFeed feed) {
    const corvanite::QdftCpuFeatures cpu = corvanite::QdftCpuFeatures::detect();
    if ((features.avx2 && !cpu.avx2) || (features.avx512f && !cpu.avx512f)) {
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }
    corvanite::QdftPair pair = corvanite::build_qdft_pair(kRateHz, features);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> left(static_cast<std::size_t>(kRateHz));
    std::vector<float> right(left.size());
    for (float& x : left) x = dist(rng);
    for (float& x : right) x = dist(rng);
    const std::size_t block = feed == PairFeed::Blocks ? static_cast<std::size_t>(state.range(0)) : 1;
    const auto push_second = [&] {
        for (std::size_t i = 0; i < left.size(); i += block) {
            switch (feed) {
                case PairFeed::SampleBySample:
                    pair.left.push(left[i]);
                    pair.right.push(right[i]);
                    break;
                case PairFeed::Queued:
                    pair.push(left[i], right[i]);
                    if ((i + 1) % 512 == 0) {
                        pair.read_outputs();
                    }
                    break;
                case PairFeed::Blocks: {
                    const std::size_t n = std::min(block, left.size() - i);
                    pair.left.push_block(std::span<const float>(left).subspan(i, n));
                    pair.right.push_block(std::span<const float>(right).subspan(i, n));
                    break;
                }
            }
        }
    };
    push_second();  // warm caches and the rings
    for (auto _ : state) {
        push_second();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(left.size()));
    state.counters["stereo_x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_QdftChannelScalar(benchmark::State& state) { run_qdft_channel(state, {false, false}); }
void BM_QdftChannelAvx2(benchmark::State& state) { run_qdft_channel(state, {true, false}); }
void BM_QdftChannelAvx512(benchmark::State& state) { run_qdft_channel(state, {true, true}); }
void BM_QdftPairAvx2(benchmark::State& state) { run_qdft_pair(state, {true, false}, PairFeed::SampleBySample); }
void BM_QdftPairAvx512(benchmark::State& state) { run_qdft_pair(state, {true, true}, PairFeed::SampleBySample); }
void BM_QdftPairQueuedScalar(benchmark::State& state) { run_qdft_pair(state, {false, false}, PairFeed::Queued); }
void BM_QdftPairQueuedAvx2(benchmark::State& state) { run_qdft_pair(state, {true, false}, PairFeed::Queued); }
void BM_QdftPairQueuedAvx512(benchmark::State& state) { run_qdft_pair(state, {true, true}, PairFeed::Queued); }
void BM_QdftPairBlocksAvx2(benchmark::State& state) { run_qdft_pair(state, {true, false}, PairFeed::Blocks); }
void BM_QdftPairBlocksAvx512(benchmark::State& state) { run_qdft_pair(state, {true, true}, PairFeed::Blocks); }

}  // namespace

BENCHMARK(BM_QdftChannelScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdftChannelAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdftChannelAvx512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdftPairAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdftPairAvx512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdftPairQueuedScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdftPairQueuedAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdftPairQueuedAvx512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdftPairBlocksAvx2)->Arg(8)->Arg(32)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdftPairBlocksAvx512)->Arg(8)->Arg(32)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond);
