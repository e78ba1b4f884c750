/*
 * Shared helpers for the stage tests: two request builders that differ only in their retention
 * pair, an engine factory with the hop fixed at 512 samples and a fresh StageStats, deterministic
 * sine and white-noise generators, and run_hops, which feeds both channels hop by hop and collects
 * the frames.
 */
#pragma once
// Helpers for driving an engine through whole hops in the stage tests.

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/engine/engine.hpp"
#include "analysis/engine/engine_stages.hpp"

namespace corvanite::stage_tests {

// Latest in the first retention field, None in the second.
inline AnalysisRequest cpu_latest(AnalysisProduct p) { return AnalysisRequest{Retention::Latest, Retention::None, p}; }
// None in the first retention field, Hops(4) in the second; the tests use this form for products
// that stay out of CPU frames.
inline AnalysisRequest gpu_only(AnalysisProduct p) { return AnalysisRequest{Retention::None, Retention::Hops(4), p}; }

// The config defaults to a value-initialised AnalysisConfig, and the block size is always 512.
inline std::unique_ptr<AnalysisEngine> make_engine(std::vector<AnalysisRequest> requests, float rate = 48000.0f,
                                                   AnalysisConfig config = {}) {
    return std::make_unique<AnalysisEngine>(rate, 512, std::move(requests), config, std::make_shared<StageStats>());
}

// A sine of `amplitude` at `frequency_hz`, starting at sample `first`.
inline std::vector<float> sine(std::size_t count, double frequency_hz, double amplitude, float rate,
                               std::size_t first = 0) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The phase comes from the absolute index first + i, so a later call with first set to the
        // samples already made continues the same waveform.
        out[i] = static_cast<float>(amplitude *
                                    std::sin(2.0 * std::numbers::pi * frequency_hz * static_cast<double>(first + i) / rate));
    }
    return out;
}

inline std::vector<float> white_noise(std::size_t count, unsigned seed, float amplitude = 0.5f) {
    // Equal seeds give equal noise, so test results are repeatable.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> out(count);
    for (float& v : out) v = dist(rng);
    return out;
}

// Feeds the two channels in whole hops, as the analyze command does, and returns every
// emitted frame.
inline std::vector<AnalysisFrame> run_hops(AnalysisEngine& engine, const std::vector<float>& left,
                                           const std::vector<float>& right) {
    std::vector<AnalysisFrame> frames;
    // The shorter channel sets the length, and a trailing partial hop is dropped; 4100 samples
    // feed 8 hops.
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t at = 0; at + 512 <= n; at += 512) {
        auto out = engine.process_offline(std::span(left).subspan(at, 512), std::span(right).subspan(at, 512), 1.0f);
        for (auto& f : out.frames) frames.push_back(std::move(f));
    }
    return frames;
}

}  // namespace corvanite::stage_tests
