// Per-hop cost of the constant-Q, pitch, spectral-summary and broadcast-loudness stages:
// an engine asked only for their products, fed 48 kHz stereo noise with a chord, in hops.
// The counter `rtf` is seconds of audio per CPU second, the constant-Q sliding DFT included.

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/engine/engine.hpp"

namespace {

// Used both to synthesize the test signal and to turn sample counts into audio seconds for the
// `rtf` counter.
constexpr float kRate = 48000.0f;

// Builds two seconds (96000 samples) of four tones at amplitude 0.1 each plus Gaussian noise with
// a standard deviation of 0.02. The chord is identical for every seed, so only the noise differs
// between the two ears.
std::vector<float> program(unsigned seed) {
    std::vector<float> x(static_cast<std::size_t>(kRate) * 2);
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double s = 0.0;
        for (double f : {220.0, 277.18, 329.63, 440.0}) s += 0.1 * std::sin(2.0 * std::numbers::pi * f * t);
        x[i] = static_cast<float>(s) + noise(rng);
    }
    return x;
}

// Asks for each product with Latest CPU retention and no GPU retention, and uses a hop of 512. The
// engine is built once per benchmark run, so its state carries over from hop to hop.
void run_engine(benchmark::State& state, std::vector<corvanite::AnalysisProduct> products) {
    std::vector<corvanite::AnalysisRequest> requests;
    for (auto p : products) requests.push_back({corvanite::Retention::Latest, corvanite::Retention::None, p});
    corvanite::AnalysisConfig config;
    config.emit_cqt_during_warmup = true;  // read the constant-Q views at every hop from the start
    corvanite::AnalysisEngine engine(kRate, 512, requests, config, std::make_shared<corvanite::StageStats>());
    // Both signals are static, so they are synthesized on the first call and then shared by all
    // four benchmarks.
    static const std::vector<float> left = program(1);
    static const std::vector<float> right = program(2);
    std::size_t at = 0;
    std::size_t samples = 0;
    for (auto _ : state) {
        // The signal holds 96000 / 512 = 187.5 hops. After 187 hops `at` is 95744, and 95744 + 512
        // exceeds 96000, so feeding wraps to the start and the last 256 samples are never fed.
        if (at + 512 > left.size()) at = 0;
        auto out = engine.process_offline(std::span(left).subspan(at, 512), std::span(right).subspan(at, 512), 1.0f);
        benchmark::DoNotOptimize(out.frames.data());
        at += 512;
        samples += 512;
    }
    // `kIsRate` divides the accumulated audio seconds by the measured time, which gives seconds of
    // audio per second of processing.
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(samples) / kRate, benchmark::Counter::kIsRate);
}

void BM_CqtStagesHop(benchmark::State& state) {
    using P = corvanite::AnalysisProduct;
    run_engine(state, {P::CqtComplexStereo, P::CqtMagnitudeStereo, P::CqtOctaveFoldStereo});
}

void BM_PitchStagesHop(benchmark::State& state) {
    using P = corvanite::AnalysisProduct;
    run_engine(state, {P::HpcpStereo, P::TuningStereo, P::PitchSalienceStereo});
}

void BM_SpectralSummaryStagesHop(benchmark::State& state) {
    using P = corvanite::AnalysisProduct;
    run_engine(state, {P::OnsetEnvelopeStereo, P::OnsetFluxSpectrumStereo, P::MelBandsStereo,
                       P::SpectralCentroidStereo, P::SpectralRolloffStereo, P::SpectralFlatnessStereo});
}

void BM_BroadcastLoudnessHop(benchmark::State& state) {
    run_engine(state, {corvanite::AnalysisProduct::BroadcastLoudness});
}

}  // namespace

BENCHMARK(BM_CqtStagesHop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PitchStagesHop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpectralSummaryStagesHop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BroadcastLoudnessHop)->Unit(benchmark::kMicrosecond);
