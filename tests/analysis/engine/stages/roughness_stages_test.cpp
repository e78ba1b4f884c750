/*
 * Tests for the roughness stage: each engine is built from a short request list, fed a fully
 * amplitude-modulated 1 kHz tone at 60 dB SPL in 512-sample hops, and its roughness records and
 * stage state are inspected. The tests check when records first appear and how often, the stamp
 * fields, that both ears agree exactly on identical input, that a mono source leaves the right ear
 * silent, that an annoyance request evaluates roughness without publishing it, and that a 22050 Hz
 * rate builds no roughness analysers.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/engine.hpp"
#include "analysis/engine/engine_stages.hpp"

namespace corvanite {
namespace {

// Asks for the product with Latest in the first retention field and None in the second, the
// request form every test here uses.
AnalysisRequest latest(AnalysisProduct p) { return AnalysisRequest{Retention::Latest, Retention::None, p}; }

// The block size is fixed at 512, so every hop index below is a sample index divided by 512; each
// engine gets its own StageStats.
std::unique_ptr<AnalysisEngine> make_engine(std::vector<AnalysisRequest> requests,
                                            Presentation presentation = Presentation::StereoEarSignals,
                                            float rate = 48000.0f) {
    AnalysisConfig config;
    config.presentation = presentation;
    return std::make_unique<AnalysisEngine>(rate, 512, std::move(requests), config, std::make_shared<StageStats>());
}

// A 1 kHz tone fully modulated at `modulation_hz`, overall level 60 dB SPL with the
// default calibration (a full-scale sine reads 96 dB SPL).
std::vector<float> modulated_tone(std::size_t count, float rate, double modulation_hz) {
    // 60 dB SPL is 36 dB below the 96 dB that a full-scale sine reads, and a full-scale sine has
    // RMS 1/sqrt(2), which is another -3.0103 dB: 10^(-39.0103/20) is about 0.0112.
    const double rms = std::pow(10.0, (60.0 - 96.0 - 3.0103) / 20.0);
    const double am_rms = std::sqrt(0.75);  // RMS of (1 - cos) sin with full modulation
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / rate;
        const double envelope = 1.0 - std::cos(2.0 * std::numbers::pi * modulation_hz * t);
        // The envelope runs from 0 to 2, and dividing by am_rms makes the RMS of the whole
        // modulated tone equal rms, so the level stays 60 dB for any modulation rate.
        out[n] = static_cast<float>(rms / am_rms * envelope * std::sin(2.0 * std::numbers::pi * 1000.0 * t));
    }
    return out;
}

TEST(RoughnessStage, FirstRecordAtTheNineteenthHopThenEveryFourth) {
    auto engine = make_engine({latest(AnalysisProduct::RoughnessStereo)});
    ASSERT_TRUE(engine->stages().roughness.analysers.has_value());
    ASSERT_TRUE(engine->stages().ear_split.has_value());
    const std::vector<float> signal = modulated_tone(48000, 48000.0f, 70.0);
    std::vector<std::uint64_t> record_hops;
    std::vector<std::uint64_t> seen_samples;
    std::optional<RoughnessRecord> last;
    // Only whole hops are fed: 48000 samples give 93 hops, and the last 384 samples are never
    // processed.
    for (std::size_t offset = 0; offset + 512 <= signal.size(); offset += 512) {
        const auto block = std::span(signal).subspan(offset, 512);
        ProcessOutput out = engine->process_offline(block, block, 1.0f);
        for (const AnalysisFrame& frame : out.frames) {
            // A Latest record can come back unchanged in later frames, so a record is counted only
            // when its sample_index differs from the last one seen.
            if (frame.roughness && (seen_samples.empty() || seen_samples.back() != frame.roughness->stamp.sample_index)) {
                seen_samples.push_back(frame.roughness->stamp.sample_index);
                record_hops.push_back(frame.roughness->stamp.sample_index / 512);
                last = frame.roughness;
            }
        }
    }
    ASSERT_GE(record_hops.size(), 3u);
    // 9728 is 19 * 512, so the first record ends on hop 19.
    EXPECT_EQ(seen_samples[0], 9728u);
    EXPECT_EQ(record_hops[0], 19u);
    // From then on a record comes every fourth hop: 19, 23, 27.
    EXPECT_EQ(record_hops[1], 23u);
    EXPECT_EQ(record_hops[2], 27u);
    ASSERT_TRUE(last.has_value());
    // The window is 9600 samples, which is 0.2 s at 48 kHz, with its centre 4800 samples in; a
    // fill ratio of 1 means the window is full.
    EXPECT_EQ(last->stamp.window_length, 9600u);
    EXPECT_EQ(last->stamp.centre_offset, 4800u);
    EXPECT_EQ(last->stamp.hop_size, 512u);
    EXPECT_EQ(last->stamp.fill_ratio, 1.0f);
    EXPECT_EQ(last->envelope_rate_hz, 1500.0f);
    ASSERT_EQ(last->band_z->size(), 47u);
    // Both ears hear the reference of the roughness scale; the two analysers agree exactly.
    std::printf("engine roughness, 70 Hz AM at 60 dB: left %.4f right %.4f asper\n", last->left.total,
                last->right.total);
    EXPECT_NEAR(last->left.total, 1.0f, 0.25f);
    EXPECT_EQ(last->left.total, last->right.total);
    EXPECT_EQ(*last->left.specific, *last->right.specific);
    // Slot 0 of the stage's totals holds the left ear's value, which is the value the record
    // published.
    EXPECT_EQ(engine->stages().roughness.roughness_totals[0], last->left.total);
}

// With MonoSource, only the left analyser hears the signal and the right one gets silence, so its
// total is exactly zero.
TEST(RoughnessStage, MonoSourceFeedsTheRightAnalyserSilence) {
    auto engine = make_engine({latest(AnalysisProduct::RoughnessStereo)}, Presentation::MonoSource);
    // 24576 samples are 48 hops, well past the first record at hop 19.
    const std::vector<float> signal = modulated_tone(24576, 48000.0f, 70.0);
    ProcessOutput out = engine->process_offline(signal, signal, 1.0f);
    ASSERT_FALSE(out.frames.empty());
    ASSERT_TRUE(out.frames.back().roughness.has_value());
    EXPECT_GT(out.frames.back().roughness->left.total, 0.5f);
    EXPECT_EQ(out.frames.back().roughness->right.total, 0.0f);
}

// An annoyance request alone builds the roughness analysers but leaves roughness_wanted false, so
// no frame carries a record.
TEST(RoughnessStage, AnnoyanceAloneEvaluatesWithoutPublishing) {
    auto engine = make_engine({latest(AnalysisProduct::AnnoyanceStereo)});
    ASSERT_TRUE(engine->stages().roughness.analysers.has_value());
    EXPECT_FALSE(engine->setup().wants.roughness_wanted);
    const std::vector<float> signal = modulated_tone(24576, 48000.0f, 70.0);
    ProcessOutput out = engine->process_offline(signal, signal, 1.0f);
    for (const AnalysisFrame& frame : out.frames) {
        EXPECT_FALSE(frame.roughness.has_value());
    }
    // Both slots of the totals are still updated, which shows roughness was computed for each ear.
    EXPECT_GT(engine->stages().roughness.roughness_totals[0], 0.5f);
    EXPECT_GT(engine->stages().roughness.roughness_totals[1], 0.5f);
}

// At 22050 Hz the roughness stage builds no analysers and no ear split.
TEST(RoughnessStage, RatesThatFailTheGateBuildNoAnalysers) {
    auto engine = make_engine({latest(AnalysisProduct::RoughnessStereo)}, Presentation::StereoEarSignals, 22050.0f);
    EXPECT_FALSE(engine->stages().roughness.analysers.has_value());
    EXPECT_FALSE(engine->stages().ear_split.has_value());
    const std::vector<float> signal(4096, 0.1f);
    ProcessOutput out = engine->process_offline(signal, signal, 1.0f);
    // Without the stage nothing is emitted, and no roughness input is buffered.
    EXPECT_TRUE(out.frames.empty());
    EXPECT_TRUE(engine->stages().roughness_input.left.empty());
}

}  // namespace
}  // namespace corvanite
