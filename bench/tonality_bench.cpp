#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/engine/engine.hpp"
#include "analysis/tonality/core/acf.hpp"
#include "analysis/tonality/core/band_groups.hpp"
#include "analysis/tonality/core/strongest_component.hpp"
#include "analysis/tonality/frontend/band_scale.hpp"
#include "analysis/tonality/frontend/ear_filter.hpp"
#include "analysis/tonality/frontend/resonator_channel.hpp"
#include "analysis/tonality/streaming/block_analysis.hpp"
#include "analysis/tonality/tonality_analyzer.hpp"

namespace {

using namespace corvanite::tonality;

std::vector<float> tone_in_noise(double rate_hz, double seconds) {
    std::mt19937 rng(9);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::vector<float> samples(static_cast<std::size_t>(rate_hz * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(0.1 * std::sin(2.0 * 3.141592653589793 * 1000.0 * static_cast<double>(i) / rate_hz)) +
                     noise(rng);
    }
    return samples;
}

// Ear filter and the 53 band resonators, per 48 kHz sample.
void BM_TonalityFrontEndPerSample(benchmark::State& state) {
    auto sections = make_ear_sections(0);
    std::vector<ResonatorChannel> resonators;
    for (std::size_t b = 0; b < kBandCount; ++b) resonators.push_back(ResonatorChannel::create(b));
    const auto input = tone_in_noise(48000.0, 512.0 / 48000.0);
    std::vector<double> block(input.begin(), input.end());
    std::vector<BandSignal> out(kBandCount);
    for (auto& o : out) o.reserve(block.size());
    const ResonateBandsFn resonate_bands = select_resonate_bands();
    std::uint64_t at = 0;
    for (auto _ : state) {
        std::vector<double> work = block;
        fade_in_and_ear_filter(work, at, sections);
        at += work.size();
        for (auto& o : out) o.clear();
        resonate_bands(resonators.data(), kBandCount, work, out.data());
        benchmark::DoNotOptimize(out.back().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_TonalityFrontEndPerSample);

// Band signals of half a second of a tone in noise, untrimmed, without running any block
// analysis; returns their length.
std::size_t fill_band_signals(TonalityAnalyzer& analyzer) {
    const auto samples = tone_in_noise(48000.0, 0.5);
    std::vector<double> pascal(samples.begin(), samples.end());
    for (auto& v : pascal) v *= analyzer.pascal_scale;
    fade_in_and_ear_filter(pascal, 0, analyzer.ear_sections);
    for (std::size_t b = 0; b < kBandCount; ++b) analyzer.resonators[b].process(pascal, analyzer.band_buffers[b]);
    return pascal.size();
}

// One block analysis (ACFs of the group's bands, averages, component searches) per group.
void BM_TonalityBlockAnalysis(benchmark::State& state) {
    const auto group_index = static_cast<std::size_t>(state.range(0));
    auto analyzer = TonalityAnalyzer::create(0, 2.83, 48000.0f);
    const std::size_t length = fill_band_signals(analyzer);
    TonalityBandGroup& group = analyzer.groups[group_index];
    const std::uint64_t blocks = length / group.spec().hop;  // the last complete block
    for (auto _ : state) {
        group.blocks_done = blocks;  // the same block, again and again
        analyse_next_block(group, analyzer.band_buffers, analyzer.buffer_trimmed, analyzer.lag_ranges,
                           analyzer.fft_bank);
        state.PauseTiming();
        for (auto& r : group.results) r.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TonalityBlockAnalysis)->DenseRange(0, 3);

// The loudness-scaled ACFs of one block of every band of a group (the transforms, the pair
// fold and the normalisation), without the averages and searches.
void BM_TonalityGroupAcfs(benchmark::State& state) {
    const auto group_index = static_cast<std::size_t>(state.range(0));
    auto analyzer = TonalityAnalyzer::create(0, 2.83, 48000.0f);
    const std::size_t length = fill_band_signals(analyzer);
    TonalityBandGroup& group = analyzer.groups[group_index];
    const BandGroupSpec& spec = group.spec();
    std::vector<const double*> blocks;
    std::vector<double*> outs;
    for (std::size_t b = spec.acf_first; b <= spec.acf_last; ++b) {
        blocks.push_back(analyzer.band_buffers[b].data() + length - spec.block_length);
        outs.push_back(group.acfs[b - spec.acf_first].data());
    }
    for (auto _ : state) {
        acfs_via_fft(blocks, spec.block_length, spec.acf_first, group.fft_filter, outs, group.acf_lags);
        benchmark::DoNotOptimize(outs.front()[1]);
    }
}
BENCHMARK(BM_TonalityGroupAcfs)->DenseRange(0, 3);

// The component search of one band (its lag window decides the transform size) in a segment
// of a cosine with some noise (tonal = 1) or of noise alone (tonal = 0): the bounded search's
// cost depends on how many bins its bound cannot rule out. Counters: the share of searches
// that took the full route and the bins summed directly per search.
void BM_TonalityComponentSearch(benchmark::State& state) {
    const auto band = static_cast<std::size_t>(state.range(0));
    const bool tonal = state.range(1) != 0;
    auto bank = TonalityFftBank::create();
    const LagRange range = lag_range(band);
    std::mt19937 rng(4);
    std::normal_distribution<double> noise(0.0, 0.1);
    std::vector<double> acf(range.hi + 1);
    for (std::size_t i = 0; i < acf.size(); ++i) {
        acf[i] = (tonal ? std::cos(0.05 * static_cast<double>(i)) : 0.0) + noise(rng);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(strongest_component(acf, range.lo, range.hi, bank));
    }
    const auto searches = static_cast<double>(state.iterations());
    state.counters["full_route"] = static_cast<double>(bank.full_spectrum_searches) / searches;
    state.counters["direct_sums"] = static_cast<double>(bank.direct_sums) / searches;
}
BENCHMARK(BM_TonalityComponentSearch)->ArgNames({"band", "tonal"})->ArgsProduct({{0, 10, 20, 30, 40, 52}, {1, 0}});

// One ear's analyzer per second of audio, fed in 512-sample hops.
void BM_TonalityStreamingPerSecond(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    auto analyzer = TonalityAnalyzer::create(0, 2.83, static_cast<float>(rate));
    const auto samples = tone_in_noise(rate, 1.0);
    for (auto _ : state) {
        for (std::size_t at = 0; at + 512 <= samples.size(); at += 512) {
            analyzer.process(std::span<const float>(samples).subspan(at, 512));
            analyzer.frames.clear();
        }
    }
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TonalityStreamingPerSecond)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The engine with only the tonality product requested: both ears, the right one on the
// ear-split worker. Audio seconds per wall-clock second.
void BM_EngineTonalityStage(benchmark::State& state) {
    using namespace corvanite;
    const float rate = static_cast<float>(state.range(0));
    AnalysisEngine engine(rate, 512,
                          {AnalysisRequest{Retention::Latest, Retention::None, AnalysisProduct::TonalityHmsStereo}},
                          AnalysisConfig{}, std::make_shared<StageStats>());
    const auto left = tone_in_noise(rate, 1.0);
    std::vector<float> right(left.rbegin(), left.rend());
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.process_offline(left, right, 1.0f));
    }
    state.counters["real_time_factor"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineTonalityStage)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same in the overlapped offline form: both ears on tonality lanes beside the engine's
// thread, each lane with a helper for half of the band groups (second argument 1) or without
// (0), every hop's frame collected at the end of the second. Audio seconds per wall-clock
// second.
void BM_EngineTonalityOverlapped(benchmark::State& state) {
    using namespace corvanite;
    const float rate = static_cast<float>(state.range(0));
    AnalysisEngine engine(rate, 512,
                          {AnalysisRequest{Retention::Latest, Retention::None, AnalysisProduct::TonalityHmsStereo}},
                          AnalysisConfig{}, std::make_shared<StageStats>());
    engine.overlap_tonality(state.range(1) != 0);
    const auto left = tone_in_noise(rate, 1.0);
    std::vector<float> right(left.rbegin(), left.rend());
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.process_offline_overlapped(left, right, 1.0f));
        benchmark::DoNotOptimize(engine.finish_offline_overlapped());
    }
    state.counters["real_time_factor"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineTonalityOverlapped)->Args({48000, 1})->Args({48000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
