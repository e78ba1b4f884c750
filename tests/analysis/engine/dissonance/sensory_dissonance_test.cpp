/*
 * Checks sensory_dissonance and its helpers. Peak amplitudes are weighted through a per-bin
 * audibility grid, and each pair of ranked peaks gets a dissonance value and a 100-cent interval
 * class. The result publishes sorted pairs with class weights, consonance and confidence. The
 * DissonanceScratch passed in is reused across calls, and afterwards its peaks and pairs vectors
 * hold every ranked peak and every pair, which the tests inspect.
 */
#include "analysis/engine/sensory_dissonance.hpp"
#include "support/counting_new.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite {
namespace {

constexpr float kRate = 48000.0f;

// Sets both frequency fields to the same value, so results do not depend on which of the two the
// code reads.
SpectralPeak peak(float frequency_hz, float amplitude) {
    SpectralPeak p;
    p.frequency_hz = frequency_hz;
    p.interpolated_hz = frequency_hz;
    p.amplitude = amplitude;
    p.confidence = 1.0f;
    return p;
}

// Weight 1 in every bin. At 23.4375 Hz per entry, 1024 entries reach 24000 Hz, so the grid
// silences no peak in these tests.
const std::vector<float> kFullyAudible(1024, 1.0f);

// 466.16 / 440 ≈ 1.05945, which is about 100.0 cents, so the one pair is class 1 and consonance
// stays 0. With one pair, the total and raw dissonance both equal its value, and two peaks give
// confidence 2/6.
TEST(SensoryDissonance, SemitoneIsRoughAndDissonant) {
    DissonanceScratch scratch;
    const std::vector<SpectralPeak> peaks{peak(440.0f, 1.0f), peak(466.16f, 1.0f)};
    const auto result = sensory_dissonance(peaks, kFullyAudible, kRate, scratch);
    ASSERT_EQ(result.pairs->size(), 1u);
    const auto& pair = result.pairs->front();
    EXPECT_EQ(pair.low_hz, 440.0f);
    EXPECT_EQ(pair.high_hz, 466.16f);
    EXPECT_NEAR(pair.interval_cents, 100.0f, 0.05f);
    EXPECT_EQ(pair.weight, 1.0f);
    EXPECT_NEAR(pair.dissonance, 0.181f, 0.001f);
    EXPECT_EQ(result.dissonance, pair.dissonance);
    EXPECT_EQ(result.raw_dissonance, pair.dissonance);
    EXPECT_EQ(result.class_weights[1], 1.0f);
    EXPECT_EQ(result.consonance, 0.0f);
    EXPECT_FLOAT_EQ(result.confidence, 2.0f / 6.0f);
}

// 1200 cents wraps to class 0, which puts all class weight there and consonance at 1.
TEST(SensoryDissonance, OctaveIsConsonant) {
    DissonanceScratch scratch;
    const std::vector<SpectralPeak> peaks{peak(440.0f, 1.0f), peak(880.0f, 1.0f)};
    const auto result = sensory_dissonance(peaks, kFullyAudible, kRate, scratch);
    ASSERT_EQ(result.pairs->size(), 1u);
    EXPECT_EQ(result.class_weights[0], 1.0f);
    EXPECT_EQ(result.consonance, 1.0f);
    EXPECT_LT(result.pairs->front().dissonance, 1e-3f);
}

// Cents are rounded to the nearest 100 and wrapped into 0 ... 11: 49.9 → 0, 50 → 1, 1149.9 → 11,
// 1150 → 12 → 0, 1900 → 19 → 7, -100 → -1 → 11.
TEST(SensoryDissonance, IntervalClasses) {
    struct Case {
        float cents;
        std::size_t expected;
    };
    for (const Case c : {Case{0.0f, 0}, Case{49.9f, 0}, Case{50.0f, 1}, Case{700.0f, 7}, Case{1149.9f, 11},
                         Case{1150.0f, 0}, Case{1900.0f, 7}, Case{-100.0f, 11}}) {
        EXPECT_EQ(interval_class(c.cents), c.expected) << c.cents;
    }
    // A pair 1150 cents apart falls into class 0.
    DissonanceScratch scratch;
    // exp2 turns 1150 cents into a frequency ratio of about 1.94, so the pair built from the two
    // peaks also lands in class 0.
    const float high = 440.0f * std::exp2(1150.0f / 1200.0f);
    const std::vector<SpectralPeak> peaks{peak(440.0f, 1.0f), peak(high, 1.0f)};
    const auto result = sensory_dissonance(peaks, kFullyAudible, kRate, scratch);
    EXPECT_EQ(result.class_weights[0], 1.0f);
}

// No pair forms from two peaks at one frequency (0 cents), from a grid of zeros that weights every
// peak 0, from an empty grid, or from an empty peak list.
TEST(SensoryDissonance, UnisonAndInaudiblePeaksGiveEmptyResult) {
    DissonanceScratch scratch;
    const std::vector<SpectralPeak> unison{peak(440.0f, 1.0f), peak(440.0f, 0.5f)};
    const auto same = sensory_dissonance(unison, kFullyAudible, kRate, scratch);
    EXPECT_TRUE(same.pairs->empty());
    EXPECT_EQ(same.dissonance, 0.0f);
    EXPECT_EQ(same.confidence, 0.0f);

    const std::vector<float> silent(1024, 0.0f);
    const std::vector<SpectralPeak> two{peak(440.0f, 1.0f), peak(466.16f, 1.0f)};
    const auto inaudible = sensory_dissonance(two, silent, kRate, scratch);
    EXPECT_TRUE(inaudible.pairs->empty());
    EXPECT_EQ(inaudible.raw_dissonance, 0.0f);
    EXPECT_EQ(inaudible.consonance, 0.0f);
    const auto no_grid = sensory_dissonance(two, {}, kRate, scratch);
    EXPECT_TRUE(no_grid.pairs->empty());

    const auto none = sensory_dissonance({}, kFullyAudible, kRate, scratch);
    EXPECT_TRUE(none.pairs->empty());
}

// 18.25·step lies a quarter of the way from bin 18 to bin 19, so the grid gives 0.2 + 0.25·(0.6 −
// 0.2) = 0.3, times amplitude 16 raised to 0.60206. The peak exactly at bin 19 takes 0.6 with
// amplitude 1. Bin 5000 lies past the 1024 entries and takes the last entry, 0.
TEST(SensoryDissonance, WeightsInterpolateTheAudibilityGrid) {
    std::vector<float> audibility(1024, 0.0f);
    audibility[18] = 0.2f;
    audibility[19] = 0.6f;
    const float step = kRate / 2048.0f;  // 23.4375 Hz
    const std::vector<DissonanceScratch::RankedPeak> peaks{{18.25f * step, 16.0f, 0}, {19.0f * step, 1.0f, 1},
                                                           {5000.0f * step, 1.0f, 2}};
    std::vector<float> weights;
    partial_weights(peaks, audibility, kRate, weights);
    ASSERT_EQ(weights.size(), 3u);
    EXPECT_NEAR(weights[0], std::pow(16.0f, 0.60206f) * 0.3f, 1e-5f);
    EXPECT_NEAR(weights[1], 0.6f, 1e-6f);
    EXPECT_EQ(weights[2], 0.0f);  // beyond the grid: its last value
}

// Amplitudes are 1 + (3i mod 70). Since 3 and 70 share no factor, i = 0 ... 69 yields each of 1
// ... 70 once, so dropping the weakest six leaves 7 ... 70. The 64 kept peaks form 64·63/2 = 2016
// pairs in the scratch. Of these, 16 are published in falling order of weight times dissonance,
// and the class weights sum to 1.
TEST(SensoryDissonance, SeventyPeaksUseTheStrongest64) {
    DissonanceScratch scratch;
    std::vector<SpectralPeak> peaks;
    for (int i = 0; i < 70; ++i) {
        peaks.push_back(peak(100.0f + 37.0f * static_cast<float>(i), 1.0f + static_cast<float>((i * 3) % 70)));
    }
    const auto result = sensory_dissonance(peaks, kFullyAudible, kRate, scratch);
    EXPECT_EQ(result.confidence, 1.0f);
    EXPECT_EQ(scratch.peaks.size(), 64u);
    EXPECT_EQ(scratch.pairs.size(), 64u * 63u / 2u);
    ASSERT_EQ(result.pairs->size(), 16u);
    for (std::size_t k = 1; k < result.pairs->size(); ++k) {
        const auto& a = (*result.pairs)[k - 1];
        const auto& b = (*result.pairs)[k];
        EXPECT_GE(a.weight * a.dissonance, b.weight * b.dissonance);
    }
    for (const auto& ranked : scratch.peaks) {
        EXPECT_GE(ranked.amplitude, 7.0f);  // the six weakest (1 ... 6) are left out
    }
    float sum = 0.0f;
    for (const float w : result.class_weights) sum += w;
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
}

// The first call grows the scratch for 300 peaks. The watched second call may then allocate at
// most twice.
TEST(SensoryDissonance, OnlyThePublishedPairsAllocate) {
    DissonanceScratch scratch;
    std::vector<SpectralPeak> peaks;
    for (int i = 0; i < 300; ++i) peaks.push_back(peak(60.0f + 13.0f * static_cast<float>(i), 0.5f + 0.001f * i));
    sensory_dissonance(peaks, kFullyAudible, kRate, scratch);
    testing::AllocationWatch watch;
    const auto result = sensory_dissonance(peaks, kFullyAudible, kRate, scratch);
    EXPECT_EQ(result.pairs->size(), 16u);
    EXPECT_LE(watch.count(), 2u);
}

}  // namespace
}  // namespace corvanite
