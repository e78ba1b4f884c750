// `analyze` end to end on a 60 s stereo 48 kHz file: decoding, the engine with every
// stage the feature CSV reads (both threads), and the CSV output.
// Reported as a real-time factor: audio seconds per wall-clock second.

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "analyze/analyze_command.hpp"

namespace {

namespace fs = std::filesystem;

// A chord with a little vibrato and noise, so every stage has something to do.
fs::path write_program_material(const fs::path& dir, int seconds) {
    const fs::path path = dir / "program.wav";
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> block(2 * 4800);
    std::uint32_t noise = 12345;
    const double tau = 2.0 * std::numbers::pi;
    for (int b = 0; b < seconds * 10; ++b) {
        for (int i = 0; i < 4800; ++i) {
            const double t = (b * 4800 + i) / 48000.0;
            const double vibrato = 3.0 * std::sin(tau * 5.5 * t);
            const double chord = 0.2 * std::sin(tau * (220.0 + vibrato) * t) + 0.15 * std::sin(tau * 277.18 * t) +
                                 0.12 * std::sin(tau * 329.63 * t) + 0.1 * std::sin(tau * 1000.0 * t) *
                                 (0.5 + 0.5 * std::sin(tau * 70.0 * t));
            noise = noise * 1664525u + 1013904223u;
            const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.05;
            block[2 * i] = static_cast<float>(chord + n);
            block[2 * i + 1] = static_cast<float>(0.8 * chord - n);
        }
        sf_writef_float(file, block.data(), 4800);
    }
    sf_close(file);
    return path;
}

void BM_AnalyzeSixtySecondsStereo48k(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("corvanite-analyze-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path input = write_program_material(dir, 60);
    const std::vector<std::string> args = {input.string(), (dir / "features.csv").string()};
    for (auto _ : state) {
        auto result = corvanite::analyze::run_analyze_command(args);
        if (!result) {
            state.SkipWithError(result.error().chain().c_str());
            break;
        }
    }
    state.counters["real_time_factor"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    fs::remove_all(dir);
}
BENCHMARK(BM_AnalyzeSixtySecondsStereo48k)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
