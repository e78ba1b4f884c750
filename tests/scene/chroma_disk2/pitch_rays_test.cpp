/*
 * Tests the pitch-ray and roughness-tremor layers on stores with one hand-made newest item.
 * Pitch-salience candidates from one or two ears, and confident vibrato, become rays whose x is a
 * helix position (144 per octave above 27.5 Hz), whose y is strength and whose z is width;
 * merging, ordering, the strength threshold and vibrato sway are traced with worked numbers.
 * Roughness items are spread by their Bark bands over 144 fold bins with mean one, and a tremor
 * update rebuilds its target only when a new item's sample index appears. `rays_of` runs one live
 * update of the rays at 60 fps on the scene's own ray state.
 */
#include <cmath>
#include <numbers>
#include <numeric>

#include <gtest/gtest.h>

#include "percept_test_support.hpp"
#include "scene/chroma_disk2/percept_layers.hpp"
#include "zwicker/bark_scale.hpp"

namespace corvanite {
namespace {

using P = AnalysisProduct;

using namespace percept_test;

// Only the candidate list and confidence are set; everything else in the result keeps its default.
PitchSalienceResult ear(std::vector<PitchCandidate> candidates, float confidence) {
    PitchSalienceResult r;
    r.candidates = std::make_shared<const std::vector<PitchCandidate>>(std::move(candidates));
    r.confidence = confidence;
    return r;
}

PerceptOutputs rays_of(Chroma2Scene& scene, const ProductHistories& store, bool two_ears = true) {
    PerceptOutputs out;
    update_pitch_rays(scene.params, frame_over(store, 1.0f / 60.0f, two_ears), scene.layers.rays, out.rays);
    return out;
}

// 27.5 Hz maps to 0, 55 Hz to 144, and 20 Hz to a negative position that is not clamped. The
// fourth ray slot stays zero because only three rays are filled.
TEST(PitchRays, PositionsOnTheHelixAreNotClamped) {
    Chroma2Scene scene;
    const ProductHistories store = with_pitches(ear({{27.5f, 1, 0}, {55.0f, 1, 0}, {20.0f, 1, 0}}, 1.0f));
    const PerceptOutputs out = rays_of(scene, store);
    ASSERT_EQ(out.rays.count, 3u);
    EXPECT_NEAR(out.rays.rays[0].x, 0.0f, 1e-4f);
    EXPECT_NEAR(out.rays.rays[1].x, 144.0f, 1e-4f);
    EXPECT_NEAR(out.rays.rays[2].x, 144.0f * std::log2(20.0f / 27.5f), 1e-3f);
    EXPECT_LT(out.rays.rays[2].x, 0.0f);
    EXPECT_EQ(out.rays.rays[0].z, 2.0f);  // sigma of 2 fold bins
    EXPECT_EQ(out.rays.rays[3], UniformVec4{});
}

// 144 × log2(441 / 440) ≈ 0.47 positions. The merged ray takes both the position and the strength
// of the right ear, whose confidence of 0.9 is the larger.
TEST(PitchRays, NearbyPitchesOfTheTwoEarsMergeIntoTheStrongerOne) {
    Chroma2Scene scene;
    // 440 and 441 Hz lie about 0.47 bins apart.
    const ProductHistories store =
        with_pitches(ear({{440.0f, 1.0f, 0}}, 0.6f), ear({{441.0f, 1.0f, 0}}, 0.9f));
    const PerceptOutputs out = rays_of(scene, store);
    ASSERT_EQ(out.rays.count, 1u);
    EXPECT_NEAR(out.rays.rays[0].x, 144.0f * std::log2(441.0f / 27.5f), 1e-3f);
    EXPECT_NEAR(out.rays.rays[0].y, 0.9f, 1e-6f);
    // With one ear the right list is not read.
    EXPECT_NEAR(rays_of(scene, store, false).rays.rays[0].y, 0.6f, 1e-6f);
}

TEST(PitchRays, OrderByShareTimesConfidenceAndOnlyTheFirstThreeEntriesOfAnEar) {
    Chroma2Scene scene;
    // A minimum of 0 keeps every candidate, so only the three-entry limit and the ordering decide
    // the result. 880 Hz is the left ear's fourth entry and is dropped.
    scene.params.ray_min_strength = 0.0f;
    const ProductHistories store = with_pitches(
        ear({{0.0f, 1.0f, 0}, {110.0f, 0.5f, 0}, {220.0f, 0.25f, 0}, {880.0f, 1.0f, 0}}, 1.0f),
        ear({{1760.0f, 0.8f, 0}}, 0.5f));
    const PerceptOutputs out = rays_of(scene, store);
    // Left: the 0 Hz entry is skipped but still counts among the first three; reference 0.5.
    // Candidates: 110 (share 1), 220 (0.5), 1760 (share 1, confidence 0.5 -> 0.5, after 220).
    ASSERT_EQ(out.rays.count, 3u);
    EXPECT_NEAR(out.rays.rays[0].x, 144.0f * std::log2(110.0f / 27.5f), 1e-3f);
    EXPECT_NEAR(out.rays.rays[1].x, 144.0f * std::log2(220.0f / 27.5f), 1e-3f);
    EXPECT_NEAR(out.rays.rays[2].x, 144.0f * std::log2(1760.0f / 27.5f), 1e-3f);
    EXPECT_NEAR(out.rays.rays[1].y, 0.5f, 1e-6f);
}

TEST(PitchRays, StrengthMustExceedTheClampedMinimum) {
    // The configured minimum is clamped to at most 0.5, and a ray needs strength strictly above
    // the threshold.
    const struct {
        float min_strength;
        float confidence;
        std::uint32_t rays;
    } cases[] = {
        {0.2f, 0.2f, 0},   // exactly equal: no ray
        {0.2f, 0.21f, 1},
        {0.7f, 0.6f, 1},  // the threshold used is 0.5
        {0.7f, 0.5f, 0},
    };
    for (const auto& c : cases) {
        Chroma2Scene scene;
        scene.params.ray_min_strength = c.min_strength;
        const ProductHistories store = with_pitches(ear({{440.0f, 1.0f, 0}}, c.confidence));
        EXPECT_EQ(rays_of(scene, store).rays.count, c.rays) << c.min_strength << " " << c.confidence;
    }
}

// Only the left ear carries vibrato; the right ear keeps its defaults.
ProductHistories with_vibrato(float frequency_hz, float rate_hz, float depth_cents, float confidence) {
    VibratoRecord r;
    r.left.frequency_hz = frequency_hz;
    r.left.rate_hz = rate_hz;
    r.left.depth_cents = depth_cents;
    r.left.confidence = confidence;
    ProductHistories store;
    store.ring<P::VibratoStereo>() = ring_of<VibratoRecord>({r});
    return store;
}

TEST(VibratoSway, ConfidentVibratoAloneIsTheOnlyRayAndSwaysAroundItsPitch) {
    Chroma2Scene scene;
    const ProductHistories store = with_vibrato(440.0f, 5.0f, 50.0f, 0.8f);
    PerceptOutputs out = rays_of(scene, store);
    ASSERT_EQ(out.rays.count, 1u);
    // The phase advances by 2π × 5 / 60 in one 60 fps frame.
    const float phase = kTwoPi * 5.0f / 60.0f;
    EXPECT_NEAR(scene.layers.rays.vibrato_phase, phase, 1e-5f);
    // 5 Hz is below the fade start at 60 fps (9.504 Hz): full sway.
    EXPECT_NEAR(out.rays.rays[0].x, 576.0f + std::sin(phase) * 50.0f * 0.12f, 1e-3f);
    EXPECT_NEAR(out.rays.rays[0].y, 0.8f, 1e-6f);
    EXPECT_EQ(out.rays.rays[0].z, 1.2f);
}

// At 13.5 Hz the ray stays at 576, while the phase still advances by 2π × 13.5 / 60.
TEST(VibratoSway, RateAboveTheRenderLimitHoldsTheRayAtItsCentreWhileThePhaseAdvances) {
    Chroma2Scene scene;
    const ProductHistories store = with_vibrato(440.0f, 13.5f, 50.0f, 0.8f);
    const PerceptOutputs out = rays_of(scene, store);
    ASSERT_EQ(out.rays.count, 1u);
    EXPECT_NEAR(out.rays.rays[0].x, 576.0f, 1e-3f);
    EXPECT_NEAR(scene.layers.rays.vibrato_phase, kTwoPi * 13.5f / 60.0f, 1e-5f);
}

TEST(VibratoSway, NoRayWithoutRateFrequencyOrConfidence) {
    // Zero rate, zero frequency and a confidence of 0.2 each give no ray and leave the phase at 0,
    // yet the rate is still reported.
    for (const auto& [f, rate, conf] : {std::tuple{440.0f, 0.0f, 0.9f}, {0.0f, 5.0f, 0.9f}, {440.0f, 5.0f, 0.2f}}) {
        Chroma2Scene scene;
        const PerceptOutputs out = rays_of(scene, with_vibrato(f, rate, 30.0f, conf));
        EXPECT_EQ(out.rays.count, 0u);
        EXPECT_EQ(scene.layers.rays.vibrato_phase, 0.0f);
        EXPECT_EQ(out.rays.vibrato.rate_hz, rate);  // read for the diagnostics all the same
    }
}

// The Zwicker–Terhardt approximation of Bark from frequency in Hz.
float bark_of(float f) { return 13.0f * std::atan(0.00076f * f) + 3.5f * std::atan((f / 7500.0f) * (f / 7500.0f)); }

// Builds a record with its band positions in Bark, the specific roughness of each ear and the ear
// totals.
RoughnessRecord roughness(std::vector<float> z, std::vector<float> left, std::vector<float> right, float total_left,
                          float total_right = 0.0f) {
    RoughnessRecord r;
    r.band_z = shared(std::move(z));
    r.left.specific = shared(std::move(left));
    r.right.specific = shared(std::move(right));
    r.left.total = total_left;
    r.right.total = total_right;
    return r;
}

TEST(RoughnessProfile, SilentOrDegenerateItemsGiveTheFlatProfile) {
    const RoughnessRecord cases[] = {
        roughness({4, 8}, {0, 0}, {0, 0}, 1.0f),              // no specific roughness
        roughness({4, 8}, {1, 1}, {1, 1}, 0.0f),              // total 0
        roughness({}, {}, {}, 1.0f),                          // no bands
        roughness({4, 8}, {1, 1}, {}, 1.0f),                  // the right list counts for n
        roughness({4, 8}, {1, 1}, {1, 1}, std::nanf("")),     // total not finite
    };
    // Each degenerate case must give the flat profile of 1 in every bin.
    for (const RoughnessRecord& item : cases) {
        std::array<float, kFoldBins> target{};
        build_roughness_profile(item, false, target);
        for (float v : target) {
            ASSERT_EQ(v, 1.0f);
        }
    }
}

TEST(RoughnessProfile, ASingleBandAt440HzLandsOnFoldBinZeroAndIsSmoothed) {
    // 440 Hz lies four octaves above 27.5 Hz: helix position 576, fold bin 0.
    std::array<float, kFoldBins> target{};
    build_roughness_profile(roughness({bark_of(440.0f)}, {0.3f}, {0.0f}, 0.3f), false, target);
    // All the weight falls on fold bin 0, so 1/4, 1/2, 1/4 smoothing of 144 gives 36, 72 and 36
    // across bins 143, 0 and 1.
    EXPECT_NEAR(target[0], 72.0f, 0.5f);
    EXPECT_NEAR(target[1], 36.0f, 0.5f);
    EXPECT_NEAR(target[143], 36.0f, 0.5f);
    EXPECT_NEAR(std::accumulate(target.begin(), target.end(), 0.0f), 144.0f, 1e-2f);
}

TEST(RoughnessProfile, BandsSpreadOverTheirWidthWithMeanOne) {
    // 47 bands at 0.5 Bark steps from 0.5 to 23.5; index 20 is at 10.5 Bark, and each band is 0.5
    // Bark wide.
    std::vector<float> z(47);
    std::vector<float> v(47);
    for (std::size_t i = 0; i < 47; ++i) {
        z[i] = 0.5f + 0.5f * static_cast<float>(i);
        v[i] = i == 20 ? 1.0f : 0.0f;  // one rough band at 10.5 Bark
    }
    std::array<float, kFoldBins> target{};
    build_roughness_profile(roughness(z, v, v, 1.0f, 1.0f), true, target);
    EXPECT_NEAR(std::accumulate(target.begin(), target.end(), 0.0f), 144.0f, 1e-2f);
    // The band spans 10.25 ... 10.75 Bark: its frequency range in fold bins (plus one bin of
    // smoothing on each side) holds all the weight.
    const float lo = 144.0f * std::log2(hz_from_bark(10.25f) / 27.5f);
    const float hi = 144.0f * std::log2(hz_from_bark(10.75f) / 27.5f);
    // Keeps the summed window well under 144 bins, so the wrapped indices below never count a bin
    // twice.
    ASSERT_LT(hi - lo, 100.0f);
    float inside = 0.0f;
    // Adds bins from half a bin and one smoothing bin below `lo` up to the same margin above `hi`,
    // wrapped into 0 to 143.
    for (long k = static_cast<long>(std::floor(lo - 0.5f)) - 1; k <= static_cast<long>(std::ceil(hi + 0.5f)) + 1; ++k) {
        inside += target[static_cast<std::size_t>(((k % 144) + 144) % 144)];
    }
    EXPECT_NEAR(inside, 144.0f, 1e-2f);
}

TEST(RoughnessProfile, NewItemsAreTakenInOnceAndMarkedEvenWhenFlat) {
    Chroma2Scene scene;
    ProductHistories store;
    // A flat item (total 0) stamped at 2048: it is still taken in, so its index is recorded and
    // the target is reset to 1.
    RoughnessRecord item = roughness({4, 8}, {0, 0}, {0, 0}, 0.0f);
    item.stamp = warm_stamp(2048);
    store.ring<P::RoughnessStereo>() = ring_of<RoughnessRecord>({item});
    scene.layers.tremor.roughness_profile_target.fill(5.0f);
    PerceptOutputs out;
    update_roughness_tremor(scene.params, frame_over(store), scene.layers.tremor, out.tremor);
    EXPECT_EQ(scene.layers.tremor.last_roughness_sample_index, 2048u);
    EXPECT_EQ(scene.layers.tremor.roughness_profile_target[17], 1.0f);
    // The same item again does not rebuild the target.
    scene.layers.tremor.roughness_profile_target.fill(5.0f);
    // The same sample index does not rebuild the target, so the 5.0 written just before survives.
    update_roughness_tremor(scene.params, frame_over(store), scene.layers.tremor, out.tremor);
    EXPECT_EQ(scene.layers.tremor.roughness_profile_target[17], 5.0f);
}

}  // namespace
}  // namespace corvanite
