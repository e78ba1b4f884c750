// Where the engine's thread spends its time under the `analyze` command's request list:
// 20 s of 48 kHz stereo program material pushed in hops of 512 samples, offline form.
// Counters: `<stage>_us` is the stage's mean time per hop in microseconds (as the engine's
// own stage counters measure it, so the roughness and tonality stages include their wait
// for the right ear), `per_sample_us` is the rest of a hop (the models fed sample by
// sample and the hop's bookkeeping), `thread_cpu_rtf` is audio seconds per CPU second of
// the engine's thread alone (its waits for the right ear do not count).

#include <time.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/engine/engine.hpp"
#include "analyze/analyze_command.hpp"

namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kHop = 512;
constexpr std::size_t kSeconds = 20;

// A chord with vibrato over noise, a louder passage every 1.5 s, different per ear.
struct Program {
    std::vector<float> left;
    std::vector<float> right;
};

Program make_program() {
    const std::size_t n = static_cast<std::size_t>(kRate) * kSeconds;
    Program p{std::vector<float>(n), std::vector<float>(n)};
    std::uint32_t noise = 2024;
    const double tau = 2.0 * std::numbers::pi;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double vibrato = 1.0 + 0.002 * std::sin(tau * 5.0 * t);
        double l = 0.0;
        for (double f : {220.0, 277.2, 329.6, 440.0}) l += 0.12 * std::sin(tau * f * vibrato * t);
        double r = 0.0;
        for (double f : {196.0, 246.9, 293.7, 392.0, 523.3}) r += 0.1 * std::sin(tau * f * t);
        r *= 0.6 + 0.4 * std::sin(tau * 4.0 * t);
        noise = noise * 1664525u + 1013904223u;
        const double w = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.1;
        if ((i / 24000) % 3 == 0) l *= 0.3;
        p.left[i] = static_cast<float>(l + w);
        p.right[i] = static_cast<float>(r - 0.6 * w);
    }
    return p;
}

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

void BM_AnalyzeStagesEngineThread(benchmark::State& state) {
    static const Program program = make_program();
    const std::size_t hops = program.left.size() / kHop;
    std::array<double, corvanite::kAnalysisStageCount> stage_ns{};
    double thread_cpu = 0.0;
    double wall_ns = 0.0;
    std::size_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        corvanite::AnalysisConfig config;
        auto stats = std::make_shared<corvanite::StageStats>();
        auto engine = std::make_unique<corvanite::AnalysisEngine>(kRate, kHop, corvanite::analyze::analyze_requests(), config, stats);
        state.ResumeTiming();
        const double cpu_start = thread_cpu_seconds();
        const auto wall_start = std::chrono::steady_clock::now();
        for (std::size_t h = 0; h < hops; ++h) {
            auto out = engine->process_offline(std::span(program.left).subspan(h * kHop, kHop),
                                               std::span(program.right).subspan(h * kHop, kHop), 1.0f);
            benchmark::DoNotOptimize(out.frames.data());
        }
        wall_ns += static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - wall_start).count());
        thread_cpu += thread_cpu_seconds() - cpu_start;
        for (std::size_t s = 0; s < corvanite::kAnalysisStageCount; ++s) {
            stage_ns[s] += static_cast<double>(stats->total_ns(static_cast<corvanite::AnalysisStage>(s)));
        }
        ++runs;
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    const double per_hop = 1.0 / (1000.0 * static_cast<double>(hops * runs));
    double staged = 0.0;
    for (std::size_t s = 0; s < corvanite::kAnalysisStageCount; ++s) {
        if (stage_ns[s] == 0.0) {
            continue;
        }
        staged += stage_ns[s];
        state.counters[std::string(corvanite::stage_name(static_cast<corvanite::AnalysisStage>(s))) + "_us"] =
            stage_ns[s] * per_hop;
    }
    state.counters["per_sample_us"] = (wall_ns - staged) * per_hop;
    state.counters["thread_cpu_rtf"] = static_cast<double>(kSeconds * runs) / thread_cpu;
}
BENCHMARK(BM_AnalyzeStagesEngineThread)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
