#include "analysis/engine/engine_stages.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace corvanite;

// The peaks of a harmonic tone at `f0_hz` with 40 partials and a vibrato of +-30 cents at 6 Hz,
// `hop` hops into the stream, in ascending frequency as the peak search delivers them.
void harmonic_peaks(std::uint64_t hop, float f0_hz, std::vector<SpectralPeak>& out) {
    out.clear();
    const float mod = std::exp2(30.0f * std::sin(2.0f * 3.14159265f * 6.0f * static_cast<float>(hop) / 93.75f) / 1200.0f);
    for (int h = 1; h <= 40; ++h) {
        SpectralPeak p;
        p.frequency_hz = f0_hz * static_cast<float>(h) * mod;
        p.interpolated_hz = p.frequency_hz;
        p.bin = static_cast<std::uint32_t>(p.frequency_hz * 8192.0f / 48000.0f);
        p.amplitude = 100.0f / static_cast<float>(h);
        p.confidence = 0.9f;
        out.push_back(p);
    }
}

// `partial_tracks` then `vibrato`, both ears, both products wanted: the stages' own work at
// one hop, without the transform and the peak search that precede them.
void BM_PartialAndVibratoStages(benchmark::State& state) {
    const std::vector<AnalysisRequest> requests{
        {Retention::Latest, Retention::None, AnalysisProduct::PartialTracksStereo},
        {Retention::Latest, Retention::None, AnalysisProduct::VibratoStereo}};
    const StageSetup setup = StageSetup::derive(48000.0f, 512, requests, AnalysisConfig{});
    auto stages = std::make_unique<EngineStages>();
    build_engine_stages(*stages, setup);
    AnalysisFrame frame = AnalysisFrame::create(48000.0f);
    const StageContext context = engine_stage_context(setup, *stages, 0, 0);
    HopInputs inputs;
    StftFrame spectrum;
    spectrum.left.assign(4096, {});
    spectrum.right.assign(4096, {});
    spectrum.size = 8192;
    spectrum.hop_size = 512;
    spectrum.sample_rate_hz = 48000.0f;
    inputs.stft_8192 = std::move(spectrum);
    std::uint64_t hop = 0;
    auto step = [&] {
        harmonic_peaks(hop, 220.0f, stages->stft.peaks[0]);
        harmonic_peaks(hop, 330.0f, stages->stft.peaks[1]);
        inputs.stft_8192->sample_index = (hop + 1) * 512;
        run_engine_stage(*stages, AnalysisStage::PartialTracks, inputs, context, frame);
        run_engine_stage(*stages, AnalysisStage::Vibrato, inputs, context, frame);
        ++hop;
    };
    for (int i = 0; i < 300; ++i) step();
    for (auto _ : state) {
        step();
        benchmark::DoNotOptimize(frame.vibrato);
    }
}
BENCHMARK(BM_PartialAndVibratoStages);

}  // namespace
