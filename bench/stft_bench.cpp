// The short-time Fourier transform per hop: 512 pushed sample pairs and one computed
// frame, for the 8192- and the 2048-point transform.

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "stft/stft.hpp"

namespace {

void BM_StftHop(benchmark::State& state) {
    const auto size = static_cast<std::uint64_t>(state.range(0));
    corvanite::Stft stft(size, 512);
    std::vector<float> samples(512);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(static_cast<float>(i) * 0.1f);
    std::uint64_t count = 0;
    for (auto _ : state) {
        for (float s : samples) stft.push(s, -s);
        count += 512;
        auto frame = stft.compute(count, 48000.0f);
        benchmark::DoNotOptimize(frame->left.data());
    }
}
BENCHMARK(BM_StftHop)->Arg(8192)->Arg(2048)->Unit(benchmark::kMicrosecond);

}  // namespace
