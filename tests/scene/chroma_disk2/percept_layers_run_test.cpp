// The percept layers over real analysis runs: the engine analyses a test sound with the
// scene's own requests, and the scene's update reads every published snapshot in turn, one
// display frame per hop, as the live window would.

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/engine.hpp"
#include "scene/chroma_disk2/frame_update.hpp"

namespace corvanite {
namespace {

constexpr float kRate = 48000.0f;
constexpr float kPi = std::numbers::pi_v<float>;

struct Tone {
    float frequency_hz;
    float amplitude;
};

// Seconds of a sum of tones with a click every `click_period_s` (none when 0), both ears.
std::vector<float> test_sound(float seconds, std::vector<Tone> tones, float click_period_s) {
    // A period of 0 gives `click_every` 0, which turns the click branch off below.
    const std::size_t n = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> x(n, 0.0f);
    const std::size_t click_every = click_period_s > 0.0f ? static_cast<std::size_t>(click_period_s * kRate) : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        for (const Tone& tone : tones) {
            x[i] += tone.amplitude * std::sin(2.0f * kPi * tone.frequency_hz * t);
        }
        // The i >= click_every test puts the first click one period in rather than at 0. Each
        // click is 24 samples of ±0.7 with alternating sign.
        if (click_every != 0 && i % click_every < 24 && i >= click_every) {
            x[i] += 0.7f * (i % 2 == 0 ? 1.0f : -1.0f);
        }
    }
    return x;
}

// What the scene showed over the run.
struct RunRecord {
    std::size_t frames = 0;
    std::size_t blooms_launched = 0;
    std::vector<float> bloom_times;
    std::size_t frames_with_braces = 0;
    float max_brace_tension = 0.0f;
    UniformVec4 strongest_brace{};
    std::size_t max_rays = 0;
    float max_roughness_level = 0.0f;
    std::array<float, kFoldBins> final_roughness_target{};
    float final_exposure = 1.0f;
    std::size_t traces_created = 0;
    std::size_t frames_with_linked_steps = 0;
    SceneUniforms last{};
};

// The whole signal is analysed offline first with the scene's own subscriptions. Its frames are
// then pushed one by one into a live store, and the scene sees each resulting snapshot as one
// display frame lasting one hop.
RunRecord run_scene(const std::vector<float>& signal) {
    Chroma2Scene scene;
    const std::vector<AnalysisRequest> requests = scene.analysis_subscriptions().requests;
    AnalysisConfig config;
    config.emit_cqt_during_warmup = true;
    AnalysisEngine engine(kRate, 512, requests, config, std::make_shared<StageStats>());
    ProductHistories live = ProductHistories::for_requests(kRate, requests, 1, 1);
    const ProcessOutput out = engine.process_offline(signal, signal, 1.0f);

    RunRecord record;
    SceneFrame frame;
    frame.delta_time = 512.0f / kRate;
    frame.smoothed_fps = kRate / 512.0f;
    auto staging = std::make_unique<SceneUniforms>();
    for (const AnalysisFrame& f : out.frames) {
        const auto snapshot = std::make_shared<const ProductHistories>(live.push_frame(f));
        compute_frame(scene, frame, snapshot, *staging);
        const PerceptDiagnostics& d = scene.percept_diagnostics;
        ++record.frames;
        if (d.onsets.bloom_triggered) {
            ++record.blooms_launched;
            // Launch times are taken from the scene's own clock, which advances by `delta_time`
            // each frame.
            record.bloom_times.push_back(scene.local_clock);
        }
        // `counts.x` holds the number of filled brace entries in `dyads`, and `counts.z` the
        // number of rays.
        if (staging->counts.x > 0.0f) {
            ++record.frames_with_braces;
            for (std::size_t i = 0; i < static_cast<std::size_t>(staging->counts.x); ++i) {
                if (staging->dyads[i].z > record.strongest_brace.z) {
                    record.strongest_brace = staging->dyads[i];
                }
                record.max_brace_tension = std::max(record.max_brace_tension, staging->dyads[i].w);
            }
        }
        record.traces_created += d.onsets.current_triggered ? 1 : 0;
        // Entry 0 is skipped. A frame counts once, at its first later trace entry whose z and w
        // are both non-negative, so the count is of frames and not of links.
        for (std::size_t j = 1; j < static_cast<std::size_t>(staging->counts.w); ++j) {
            if (staging->attack_traces[j].z >= 0.0f && staging->attack_traces[j].w >= 0.0f) {
                ++record.frames_with_linked_steps;
                break;
            }
        }
        record.max_rays = std::max(record.max_rays, static_cast<std::size_t>(staging->counts.z));
        record.max_roughness_level = std::max(record.max_roughness_level, scene.layers.tremor.roughness_level);
    }
    record.final_roughness_target = scene.layers.tremor.roughness_profile_target;
    record.final_exposure = scene.layers.exposure.exposure;
    record.last = *staging;
    return record;
}

// 144 positions per octave above 27.5 Hz; for example, 440 Hz is four octaves up, at 576.
float position_of(float hz) { return 144.0f * std::log2(hz / 27.5f); }

TEST(PerceptLayersOnARealRun, ClickTrainLaunchesABloomPerClick) {
    // 2 Hz clicks over a quiet tone for 3 s: clicks at 0.5, 1.0, ... 2.5 s.
    const RunRecord r = run_scene(test_sound(3.0f, {{330.0f, 0.05f}}, 0.5f));
    ASSERT_GT(r.frames, 250u);
    EXPECT_GE(r.blooms_launched, 4u);
    EXPECT_LE(r.blooms_launched, 6u);
    // Launches lie about half a second apart.
    for (std::size_t i = 1; i < r.bloom_times.size(); ++i) {
        EXPECT_NEAR(r.bloom_times[i] - r.bloom_times[i - 1], 0.5f, 0.05f) << i;
    }
}

TEST(PerceptLayersOnARealRun, MinorSecondDrawsATenseBraceBetweenItsTones) {
    const RunRecord r = run_scene(test_sound(2.0f, {{440.0f, 0.2f}, {466.16f, 0.2f}}, 0.0f));
    ASSERT_GT(r.frames_with_braces, 0u);
    EXPECT_GT(r.max_brace_tension, 0.5f);
    EXPECT_NEAR(r.strongest_brace.x, position_of(440.0f), 3.0f);
    EXPECT_NEAR(r.strongest_brace.y, position_of(466.16f), 3.0f);
    // The pair beats at 26 Hz: rough, and the tremor's shape sits at its pitch class
    // (fold bins 0 to 12 around 440 Hz).
    EXPECT_GT(r.max_roughness_level, 0.05f);
    const auto peak = std::ranges::max_element(r.final_roughness_target) - r.final_roughness_target.begin();
    // Circular distance on the 144-bin fold. The profile itself must keep a mean of one per bin,
    // summing to 144.
    const long distance = std::min<long>(std::labs(peak - 6), 144 - std::labs(peak - 6));
    EXPECT_LE(distance, 24) << peak;
    EXPECT_NEAR(std::accumulate(r.final_roughness_target.begin(), r.final_roughness_target.end(), 0.0f), 144.0f,
                0.05f);
    EXPECT_NE(r.final_exposure, 1.0f);
}

TEST(PerceptLayersOnARealRun, FifthDrawsNoTenseBrace) {
    // A fifth at 659.26 Hz may still produce pitch rays, but its braces must stay below a tension
    // of 0.3.
    const RunRecord r = run_scene(test_sound(2.0f, {{440.0f, 0.2f}, {659.26f, 0.2f}}, 0.0f));
    EXPECT_LT(r.max_brace_tension, 0.3f);
    EXPECT_GT(r.max_rays, 0u);
}

// A rising melody of plucked tones (three harmonics, fast decay), a step every 0.25 s.
std::vector<float> plucked_melody(float seconds) {
    const float notes[] = {220.0f, 246.94f, 277.18f, 293.66f, 329.63f, 369.99f, 415.3f, 440.0f};
    const std::size_t n = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> x(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        const std::size_t step = static_cast<std::size_t>(t / 0.25f);
        const float since = t - 0.25f * static_cast<float>(step);
        const float f0 = notes[step % 8];
        for (int h = 1; h <= 3; ++h) {
            x[i] += 0.25f / static_cast<float>(h) * std::sin(2.0f * kPi * f0 * static_cast<float>(h) * t);
        }
        x[i] *= std::exp(-since / 0.12f);
    }
    return x;
}

TEST(PerceptLayersOnARealRun, RisingPluckedMelodyDrawsTheCurrentBetweenItsSteps) {
    // 3 s gives twelve steps; at least four must create a trace, and some frame must show a linked
    // step.
    const RunRecord r = run_scene(plucked_melody(3.0f));
    EXPECT_GE(r.traces_created, 4u);
    EXPECT_GT(r.frames_with_linked_steps, 0u);
}

}  // namespace
}  // namespace corvanite
