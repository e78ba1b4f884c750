/*
 * Tests the stereo dissonance stage. Each engine requests DissonanceStereo at 48 kHz with
 * 512-sample hops, is fed synthetic two-tone signals through process_offline, and is read through
 * the engine's latest frame or the frames it returns. The tests check that semitone, fifth and
 * octave dyads rank in roughness, that interval classes and the strongest pair match the tones,
 * that silence gives an all-zero result, and that the stamp describes the 8192-sample spectrum
 * window. A final test runs two engines in lockstep, one with and one without the excitation
 * record, and requires bit-identical results hop by hop.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/engine.hpp"
#include "analysis/engine/engine_stages.hpp"

namespace corvanite {
namespace {

constexpr float kRate = 48000.0f;
constexpr std::uint64_t kHop = 512;

// One DissonanceStereo request with the default config and a fresh StageStats for each engine.
std::unique_ptr<AnalysisEngine> dissonance_engine() {
    return std::make_unique<AnalysisEngine>(
        kRate, kHop, std::vector<AnalysisRequest>{{Retention::Latest, Retention::None, AnalysisProduct::DissonanceStereo}},
        AnalysisConfig{}, std::make_shared<StageStats>());
}

// Two steady sines of amplitude 0.1 each (about 76 dB SPL per tone at the default anchor).
std::vector<float> dyad(double low_hz, double high_hz, double seconds = 1.0) {
    // The length is truncated from seconds times 48000; 0.1 s gives 4800 samples.
    const auto n = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Each sine peaks at 0.1, so the sum never exceeds 0.2 in magnitude.
        out[i] = static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * low_hz * t) +
                                    0.1 * std::sin(2.0 * std::numbers::pi * high_hz * t));
    }
    return out;
}

DissonanceResult measure(double low_hz, double high_hz) {
    auto engine = dissonance_engine();
    const auto samples = dyad(low_hz, high_hz);
    // Both channels get the same dyad; only the left result is returned.
    engine->process_offline(samples, samples, 1.0f);
    EXPECT_TRUE(engine->frame().dissonance.has_value());
    return engine->frame().dissonance->left;
}

// Plomp and Levelt: a semitone at 440 Hz is rough, a fifth much less, an octave hardly at all.
TEST(DissonanceStage, DyadsOrderedAsPlompAndLevelt) {
    // 466.16, 659.26 and 880 Hz are a semitone, a fifth and an octave above 440 Hz.
    const auto semitone = measure(440.0, 466.16);
    const auto fifth = measure(440.0, 659.26);
    const auto octave = measure(440.0, 880.0);
    EXPECT_GT(semitone.dissonance, 0.1f);
    EXPECT_GT(semitone.dissonance, 4.0f * fifth.dissonance);
    EXPECT_GT(fifth.dissonance, octave.dissonance);
    EXPECT_LT(octave.dissonance, 0.02f);
    // The class_weights are indexed by interval class in semitones: 1 for the semitone, 7 for the
    // fifth, and 0 for the octave, which folds onto unison.
    EXPECT_GT(semitone.class_weights[1], 0.5f);
    EXPECT_GT(fifth.class_weights[7], 0.5f);
    EXPECT_GT(octave.class_weights[0], 0.5f);
    EXPECT_LT(semitone.consonance, 0.5f);
    EXPECT_GT(fifth.consonance, 0.5f);
    EXPECT_GT(octave.consonance, 0.5f);
    ASSERT_FALSE(semitone.pairs->empty());
    // The first pair is taken as the strongest, so the pairs must come out strongest first.
    const auto& strongest = semitone.pairs->front();
    EXPECT_NEAR(strongest.low_hz, 440.0f, 3.0f);
    EXPECT_NEAR(strongest.high_hz, 466.16f, 3.0f);
}

TEST(DissonanceStage, SilenceGivesTheEmptyResult) {
    auto engine = dissonance_engine();
    // kRate / 2 = 24000 samples, half a second of silence.
    const std::vector<float> silence(kRate / 2, 0.0f);
    engine->process_offline(silence, silence, 1.0f);
    ASSERT_TRUE(engine->frame().dissonance.has_value());
    const auto& left = engine->frame().dissonance->left;
    EXPECT_TRUE(left.pairs->empty());
    EXPECT_EQ(left.dissonance, 0.0f);
    EXPECT_EQ(left.confidence, 0.0f);
}

TEST(DissonanceStage, RecordStampIsTheSpectrumWindow) {
    auto engine = dissonance_engine();
    // 0.1 s is 4800 samples: 9 full hops end at 4608, and the other 192 samples do not complete a
    // hop.
    const auto samples = dyad(440.0, 466.16, 0.1);
    engine->process_offline(samples, samples, 1.0f);
    ASSERT_TRUE(engine->frame().dissonance.has_value());
    const auto& stamp = engine->frame().dissonance->stamp;
    EXPECT_EQ(stamp.sample_index, (samples.size() / kHop) * kHop);
    EXPECT_EQ(stamp.window_length, 8192u);
    EXPECT_EQ(stamp.centre_offset, 4096u);
    EXPECT_EQ(stamp.hop_size, kHop);
    // For example, 4608 / 8192 = 0.5625 while the spectrum window is still filling.
    EXPECT_FLOAT_EQ(stamp.fill_ratio, static_cast<float>(stamp.sample_index) / 8192.0f);
}

// Without the excitation record the main states skip the audibility of all bins and the
// stage fills the bins its peaks read; the results equal those made from the full audibility
// (an engine that also publishes the excitation record), hop by hop and bit for bit.
TEST(DissonanceStage, AudibilityOfThePeakBinsEqualsTheFullAudibility) {
    auto alone = dissonance_engine();
    auto with_excitation = std::make_unique<AnalysisEngine>(
        kRate, kHop,
        std::vector<AnalysisRequest>{{Retention::Latest, Retention::None, AnalysisProduct::DissonanceStereo},
                                     {Retention::Latest, Retention::None, AnalysisProduct::ExcitationStereo}},
        AnalysisConfig{}, std::make_shared<StageStats>());
    // Requesting only dissonance leaves the full per-bin audibility switched off; adding the
    // excitation product switches it on.
    EXPECT_FALSE(alone->stages().loudness.full_audibility);
    EXPECT_TRUE(with_excitation->stages().loudness.full_audibility);
    std::vector<float> left = dyad(440.0, 466.16, 1.5);
    // The right ear gets a different dyad, a fifth at 220 and 330 Hz, so the two channels' peaks
    // differ.
    std::vector<float> right = dyad(220.0, 330.0, 1.5);
    // A fixed seed makes the noise identical on every run.
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] += noise(rng);
        // Silencing the second half of the right channel covers the case of a channel with no
        // peaks.
        right[i] = i < left.size() / 2 ? right[i] + noise(rng) : 0.0f;  // the right ear falls silent
    }
    std::size_t compared = 0;
    // Both engines get the same single hop per call; the trailing partial hop is dropped, so 72000
    // samples give 140 calls.
    for (std::size_t at = 0; at + kHop <= left.size(); at += kHop) {
        const auto a = alone->process_offline(std::span(left).subspan(at, kHop), std::span(right).subspan(at, kHop), 1.0f);
        const auto b =
            with_excitation->process_offline(std::span(left).subspan(at, kHop), std::span(right).subspan(at, kHop), 1.0f);
        ASSERT_EQ(a.frames.size(), b.frames.size());
        // Hops that publish no dissonance record are skipped; both engines must still return the
        // same number of frames.
        if (a.frames.empty() || !a.frames.back().dissonance) {
            continue;
        }
        const auto& x = *a.frames.back().dissonance;
        const auto& y = *b.frames.back().dissonance;
        for (const auto& [p, q] : {std::pair{&x.left, &y.left}, std::pair{&x.right, &y.right}}) {
            // Comparing bit patterns treats +0 and -0 or differing NaNs as different, which float
            // equality would not.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(p->dissonance), std::bit_cast<std::uint32_t>(q->dissonance));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(p->raw_dissonance), std::bit_cast<std::uint32_t>(q->raw_dissonance));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(p->consonance), std::bit_cast<std::uint32_t>(q->consonance));
            EXPECT_EQ(p->confidence, q->confidence);
            EXPECT_EQ(p->class_weights, q->class_weights);
            EXPECT_EQ(*p->pairs, *q->pairs);
        }
        ++compared;
    }
    // At least 100 of the 140 hops must have carried a record, so the comparison covers most of
    // the signal.
    EXPECT_GT(compared, 100u);
    // Nonzero raw dissonance shows the compared results were not just empty records.
    EXPECT_GT(alone->frame().dissonance->left.raw_dissonance, 0.0f);
}

}  // namespace
}  // namespace corvanite
