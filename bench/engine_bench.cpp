// The analysis engine's real-time factor: seconds of 48 kHz stereo audio processed per
// CPU second (all threads of the process) with every product requested, and with only
// the STFT views and spectral peaks. Printed as the counter `rtf`.

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/engine/engine.hpp"

namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kHop = 512;

// Every product, or (`stft_only`) the products of the STFT views and spectral peaks stages.
std::vector<corvanite::AnalysisRequest> requested_products(bool stft_only) {
    std::vector<corvanite::AnalysisRequest> requests;
    for (auto product : corvanite::all_products()) {
        const auto stage = corvanite::product_stage(product);
        if (stft_only && !(stage == corvanite::AnalysisStage::StftViews ||
                           stage == corvanite::AnalysisStage::SpectralPeaks)) {
            continue;
        }
        corvanite::AnalysisRequest request;
        request.product = product;
        request.cpu_retention = corvanite::Retention::Hops(64);
        if (corvanite::product_has_feature_ring(product)) {
            request.gpu_retention = corvanite::Retention::Hops(256);
        }
        requests.push_back(request);
    }
    return requests;
}

// Ten seconds of a chord over quiet noise, different per ear, with a beat every half second.
struct Program {
    std::vector<float> left;
    std::vector<float> right;
};

Program make_program() {
    const std::size_t n = static_cast<std::size_t>(kRate) * 10;
    Program p{std::vector<float>(n), std::vector<float>(n)};
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    const double tones[] = {220.0, 277.18, 329.63, 440.0, 1318.5};
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double s = 0.0;
        for (double f : tones) s += 0.08 * std::sin(2.0 * M_PI * f * t);
        const double beat = std::fmod(t, 0.5) < 0.02 ? 0.5 : 0.0;
        p.left[i] = static_cast<float>(s + beat * std::sin(2.0 * M_PI * 90.0 * t)) + noise(rng);
        p.right[i] = static_cast<float>(0.8 * s + 0.01 * std::sin(2.0 * M_PI * 3000.0 * t)) + noise(rng);
    }
    return p;
}

void BM_EngineRealTimeFactor(benchmark::State& state) {
    static const Program program = make_program();
    const std::size_t block = static_cast<std::size_t>(state.range(0));
    const bool stft_only = state.range(1) != 0;
    corvanite::AnalysisEngine engine(kRate, kHop, requested_products(stft_only), corvanite::AnalysisConfig{},
                                     std::make_shared<corvanite::StageStats>());
    std::atomic<bool> running{true};
    std::size_t at = 0;
    std::size_t samples = 0;
    for (auto _ : state) {
        if (at + block > program.left.size()) at = 0;
        auto out = engine.process(std::span(program.left).subspan(at, block),
                                  std::span(program.right).subspan(at, block), 1.0f, running);
        benchmark::DoNotOptimize(out.frames.data());
        at += block;
        samples += block;
    }
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(samples) / kRate, benchmark::Counter::kIsRate);
}
// Arguments: block size per call; 0 = every product, 1 = only the STFT views and peaks.
BENCHMARK(BM_EngineRealTimeFactor)
    ->ArgNames({"block", "stft_only"})
    ->Args({512, 0})
    ->Args({2048, 0})
    ->Args({512, 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
