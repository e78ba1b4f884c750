#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/engine.hpp"

namespace corvanite {
namespace {

constexpr float kRate = 48000.0f;
constexpr std::uint64_t kHop = 512;

std::unique_ptr<AnalysisEngine> dissonance_engine() {
    return std::make_unique<AnalysisEngine>(
        kRate, kHop, std::vector<AnalysisRequest>{{Retention::Latest, Retention::None, AnalysisProduct::DissonanceStereo}},
        AnalysisConfig{}, std::make_shared<StageStats>());
}

// Two steady sines of amplitude 0.1 each (about 76 dB SPL per tone at the default anchor).
std::vector<float> dyad(double low_hz, double high_hz, double seconds = 1.0) {
    const auto n = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        out[i] = static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * low_hz * t) +
                                    0.1 * std::sin(2.0 * std::numbers::pi * high_hz * t));
    }
    return out;
}

DissonanceResult measure(double low_hz, double high_hz) {
    auto engine = dissonance_engine();
    const auto samples = dyad(low_hz, high_hz);
    engine->process_offline(samples, samples, 1.0f);
    EXPECT_TRUE(engine->frame.dissonance.has_value());
    return engine->frame.dissonance->left;
}

// Plomp and Levelt: a semitone at 440 Hz is rough, a fifth much less, an octave hardly at all.
TEST(DissonanceStage, DyadsOrderedAsPlompAndLevelt) {
    const auto semitone = measure(440.0, 466.16);
    const auto fifth = measure(440.0, 659.26);
    const auto octave = measure(440.0, 880.0);
    EXPECT_GT(semitone.dissonance, 0.1f);
    EXPECT_GT(semitone.dissonance, 4.0f * fifth.dissonance);
    EXPECT_GT(fifth.dissonance, octave.dissonance);
    EXPECT_LT(octave.dissonance, 0.02f);
    EXPECT_GT(semitone.class_weights[1], 0.5f);
    EXPECT_GT(fifth.class_weights[7], 0.5f);
    EXPECT_GT(octave.class_weights[0], 0.5f);
    EXPECT_LT(semitone.consonance, 0.5f);
    EXPECT_GT(fifth.consonance, 0.5f);
    EXPECT_GT(octave.consonance, 0.5f);
    ASSERT_FALSE(semitone.pairs->empty());
    const auto& strongest = semitone.pairs->front();
    EXPECT_NEAR(strongest.low_hz, 440.0f, 3.0f);
    EXPECT_NEAR(strongest.high_hz, 466.16f, 3.0f);
}

TEST(DissonanceStage, SilenceGivesTheEmptyResult) {
    auto engine = dissonance_engine();
    const std::vector<float> silence(kRate / 2, 0.0f);
    engine->process_offline(silence, silence, 1.0f);
    ASSERT_TRUE(engine->frame.dissonance.has_value());
    const auto& left = engine->frame.dissonance->left;
    EXPECT_TRUE(left.pairs->empty());
    EXPECT_EQ(left.dissonance, 0.0f);
    EXPECT_EQ(left.confidence, 0.0f);
}

TEST(DissonanceStage, RecordStampIsTheSpectrumWindow) {
    auto engine = dissonance_engine();
    const auto samples = dyad(440.0, 466.16, 0.1);
    engine->process_offline(samples, samples, 1.0f);
    ASSERT_TRUE(engine->frame.dissonance.has_value());
    const auto& stamp = engine->frame.dissonance->stamp;
    EXPECT_EQ(stamp.sample_index, (samples.size() / kHop) * kHop);
    EXPECT_EQ(stamp.window_length, 8192u);
    EXPECT_EQ(stamp.centre_offset, 4096u);
    EXPECT_EQ(stamp.hop_size, kHop);
    EXPECT_FLOAT_EQ(stamp.fill_ratio, static_cast<float>(stamp.sample_index) / 8192.0f);
}

}  // namespace
}  // namespace corvanite
