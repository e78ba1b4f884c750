// The loudness model runs once per hop and ear; its low-band bank runs on every sample.
// One hop of 512 samples at 48 kHz lasts 10.67 ms. The counter `realtime_factor` gives the
// audio seconds processed per CPU second; its inverse is the share of real time.

#include <cmath>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "zwicker/low_band_filter_bank.hpp"
#include "zwicker/zwicker_loudness.hpp"

namespace {

constexpr float kRate = 48000.0f;

// A power spectrum with content everywhere (pink-ish), so every band and slope is exercised.
std::vector<float> broadband_power() {
    std::vector<float> power(1024);
    for (std::size_t k = 0; k < power.size(); ++k) {
        power[k] = 1e-5f / static_cast<float>(k + 1) * (1.0f + 0.5f * std::sin(static_cast<float>(k)));
    }
    return power;
}

void BM_ZwickerComputeOneEarOneHop(benchmark::State& state) {
    const bool per_bin = state.range(0) != 0;
    corvanite::ZwickerLoudness model(corvanite::PsychoacousticCalibration{-20.0f, 120.0f, 96.0f}, corvanite::SoundField::Free, kRate, 512);
    corvanite::ZwickerChannelState channel;
    auto power = broadband_power();
    std::array<float, corvanite::kLowBandCount> means{};
    means.fill(1e-6f);
    std::size_t hop = 0;
    for (auto _ : state) {
        // Alternate the level so the temporal decay takes both of its paths.
        const float gain = (hop++ / 8) % 2 == 0 ? 1.0f : 0.01f;
        power[100] = 1e-4f * gain;
        model.compute(power, means, channel, per_bin);
        benchmark::DoNotOptimize(channel.loudness);
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 512.0 / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZwickerComputeOneEarOneHop)->Arg(0)->Arg(1)->ArgName("per_bin");

void BM_LowBandFilterBankOneEarOneHop(benchmark::State& state) {
    corvanite::LowBandFilterBank bank(kRate, 512);
    std::vector<float> samples(512);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.1f * std::sin(2.0f * 3.1415927f * 63.0f * static_cast<float>(i) / kRate);
    }
    for (auto _ : state) {
        for (const float x : samples) {
            bank.push(x);
        }
        bank.end_hop();
        benchmark::DoNotOptimize(bank.band_means());
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 512.0 / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LowBandFilterBankOneEarOneHop);

}  // namespace
