// The engine with the loudness stages (short power, excitation, loudness) requested, over one
// second of stereo noise per iteration. `realtime_factor` is audio seconds per CPU second for
// the whole engine (2048-point transform, low-band banks and the three stages);
// `stages_share_per_ear` is the three stages' measured time per audio second, halved
// (both ears run in them).

#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/engine/engine.hpp"

namespace {

using namespace corvanite;

constexpr float kRate = 48000.0f;

void BM_EngineLoudnessStages(benchmark::State& state) {
    const bool per_bin = state.range(0) != 0;
    std::vector<AnalysisRequest> requests{{Retention::Latest, Retention::None, AnalysisProduct::LoudnessStereo}};
    if (per_bin) {
        requests.push_back({Retention::Latest, Retention::None, AnalysisProduct::ExcitationStereo});
    }
    auto stats = std::make_shared<StageStats>();
    AnalysisEngine engine(kRate, 512, requests, AnalysisConfig{}, stats);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> left(static_cast<std::size_t>(kRate));
    std::vector<float> right(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = noise(rng);
        right[i] = noise(rng);
    }
    for (auto _ : state) {
        auto output = engine.process_offline(left, right, 1.0f);
        benchmark::DoNotOptimize(output.frames.data());
    }
    const double audio_seconds = static_cast<double>(state.iterations()) * static_cast<double>(left.size()) / kRate;
    const double stage_ns = static_cast<double>(stats->total_ns(AnalysisStage::ShortPower) +
                                                stats->total_ns(AnalysisStage::Excitation) +
                                                stats->total_ns(AnalysisStage::Loudness));
    state.counters["realtime_factor"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
    state.counters["stages_share_per_ear"] = stage_ns * 1e-9 / audio_seconds / 2.0;
}
BENCHMARK(BM_EngineLoudnessStages)->Arg(0)->Arg(1)->ArgName("per_bin")->Unit(benchmark::kMillisecond);

}  // namespace
