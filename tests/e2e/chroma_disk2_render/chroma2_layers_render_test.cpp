// The percept layers of the Chroma 2 shader drawn on a real device: each layer's uniforms
// set on a plain disk, judged by regions against the same frame without the layer (the
// grain's hash uses sin of large arguments, so no pixel of it is compared with a reference).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "e2e/chroma_disk2_render/chroma2_rig.hpp"
#include "e2e/chroma_disk2_render/frame_reference.hpp"

namespace corvanite {
namespace {

using testing::Chroma2Rig;
using testing::DiskFrame;

constexpr DiskFrame kFrame{200, 200};

// Octave 4 lit evenly: the rim stands at 0.38 + 0.84 (1 - e^(-38 * 0.002)) = 0.4415 at
// every angle.
std::vector<float> even_helix() {
    std::vector<float> helix(kHelixBins, 0.0f);
    std::fill(helix.begin() + 4 * kFoldBins, helix.begin() + 5 * kFoldBins, 0.002f);
    return helix;
}
constexpr float kRim = 0.4415f;

// Sum over the pixels of a band of radii and angles of the per-pixel absolute difference
// between two frames, and the number of pixels read.
struct BandDifference {
    long sum = 0;
    int pixels = 0;
    double mean() const { return pixels ? double(sum) / pixels : 0.0; }
};

BandDifference band_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, float r_from,
                               float r_to, float turns_from, float turns_to) {
    BandDifference d;
    for (float r = r_from; r < r_to; r += 0.006f) {
        for (float t = turns_from; t < turns_to; t += 0.004f) {
            const auto [column, row] = kFrame.pixel_at(r, t);
            const std::size_t i = (std::size_t(row) * kFrame.width + std::size_t(column)) * 4;
            for (int k = 0; k < 3; ++k) {
                d.sum += std::abs(int(a[i + k]) - int(b[i + k]));
            }
            ++d.pixels;
        }
    }
    return d;
}

struct Frames {
    Chroma2Rig rig;
    std::vector<float> helix = even_helix();
    SceneUniforms base = Chroma2Rig::default_uniforms(helix);
    std::vector<std::uint8_t> plain = render(base);

    std::vector<std::uint8_t> render(const SceneUniforms& u) { return rig.render(kFrame.width, kFrame.height, helix, u); }
};

TEST(Chroma2LayersRender, NoiseAirGrainsTheBackgroundAndHoldsStillWithoutTwinkle) {
    Frames f;
    SceneUniforms u = f.base;
    u.air.x = 1.0f;   // noisiness
    u.air.y = 0.6f;   // air strength
    u.air_bands = {0.0f, 1.0f, 0.0f, 5.3f};
    const auto grained = f.render(u);
    // Far outside the disk the grain varies from pixel to pixel.
    EXPECT_GT(band_difference(grained, f.plain, 0.75f, 0.95f, 0.0f, 1.0f).mean(), 1.0);

    // Twinkle depth 0: the grain clock changes nothing.
    SceneUniforms later = u;
    later.air_bands.w = 700.25f;
    EXPECT_EQ(band_difference(f.render(later), grained, 0.75f, 0.95f, 0.0f, 1.0f).sum, 0);

    // Full twinkle: the grain re-rolls as the clock moves half a cycle, and a whole period
    // of 1024 cycles later it is the same grain (up to the rounding of the crossfade).
    u.air_texture.z = 1.0f;
    const auto at = f.render(u);
    SceneUniforms half = u;
    half.air_bands.w += 0.5f;
    EXPECT_GT(band_difference(f.render(half), at, 0.75f, 0.95f, 0.0f, 1.0f).mean(), 1.0);
    SceneUniforms period = u;
    period.air_bands.w += 1024.0f;
    EXPECT_LT(band_difference(f.render(period), at, 0.75f, 0.95f, 0.0f, 1.0f).mean(), 0.1);
}

TEST(Chroma2LayersRender, RoughnessSkinLiesInsideTheRimOnly) {
    Frames f;
    SceneUniforms u = f.base;
    u.fx.x = 1.0f;  // tremor amount on the flat profile
    const auto skin = f.render(u);
    // Between the clearance (0.018) and the skin's inner edge (0.018 + 0.046).
    EXPECT_GT(band_difference(skin, f.plain, kRim - 0.06f, kRim - 0.025f, 0.0f, 1.0f).mean(), 1.0);
    EXPECT_EQ(band_difference(skin, f.plain, kRim + 0.004f, 0.9f, 0.0f, 1.0f).sum, 0);
    EXPECT_EQ(band_difference(skin, f.plain, 0.0f, 0.3f, 0.0f, 1.0f).sum, 0);

    // A profile that is 0 on one half of the disk: no skin there.
    for (std::size_t b = 72; b < 144; ++b) {
        uniform_lane(u.roughness_profile[b / 4], b % 4) = 0.0f;
    }
    const auto half = f.render(u);
    EXPECT_EQ(band_difference(half, f.plain, kRim - 0.06f, kRim - 0.025f, 0.55f, 0.95f).sum, 0);
    EXPECT_GT(band_difference(half, f.plain, kRim - 0.06f, kRim - 0.025f, 0.05f, 0.45f).mean(), 1.0);
}

TEST(Chroma2LayersRender, OnsetBloomFallsOutwardFromTheRim) {
    Frames f;
    SceneUniforms u = f.base;
    u.counts.y = 1.0f;
    u.fx.z = 1.1f;
    u.onset_blooms[0] = {0.2f, 1.0f, 0.3f, 0.1f};
    u.onset_bloom_traits[0] = {0.5f, 0.5f, 0.0f, 0.0f};
    const auto bloom = f.render(u);
    EXPECT_GT(band_difference(bloom, f.plain, kRim + 0.01f, kRim + 0.08f, 0.0f, 1.0f).mean(), 3.0);
    // Deeper inside the rim than twice its width (at most 0.048): nothing.
    EXPECT_EQ(band_difference(bloom, f.plain, 0.0f, kRim - 0.06f, 0.0f, 1.0f).sum, 0);
    // Beyond its reach: nothing.
    EXPECT_EQ(band_difference(bloom, f.plain, kRim + 0.3f, 0.95f, 0.0f, 1.0f).sum, 0);

    // Bloom strength 0 or a zero count: nothing at all.
    SceneUniforms off = u;
    off.fx.z = 0.0f;
    EXPECT_EQ(band_difference(f.render(off), f.plain, 0.0f, 0.95f, 0.0f, 1.0f).sum, 0);
}

TEST(Chroma2LayersRender, IntervalBraceArchesOverTheRimBetweenItsPitchClasses) {
    Frames f;
    SceneUniforms u = f.base;
    u.counts.x = 1.0f;
    u.fx.y = 1.0f;
    u.dyads[0] = {576.0f, 576.0f + 30.0f, 1.0f, 0.5f};  // fold bins 0 and 30
    const auto brace = f.render(u);
    // Over the rim along the route (turns 0 to 30/144), and not on the other side.
    EXPECT_GT(band_difference(brace, f.plain, kRim, kRim + 0.03f, 0.05f, 0.16f).mean(), 3.0);
    EXPECT_EQ(band_difference(brace, f.plain, kRim - 0.1f, kRim + 0.2f, 0.4f, 0.9f).sum, 0);

    // Two positions in the same fold bin draw nothing.
    u.dyads[0] = {576.0f, 576.1f + 144.0f, 1.0f, 0.5f};
    EXPECT_EQ(band_difference(f.render(u), f.plain, 0.0f, 0.95f, 0.0f, 1.0f).sum, 0);
}

TEST(Chroma2LayersRender, MelodicCurrentDrawsOnlyLinkedStepsOnTheDisk) {
    Frames f;
    SceneUniforms u = f.base;
    u.counts.w = 2.0f;
    u.onset_profile_tuning.z = 1.15f;
    u.attack_traces[0] = {1.0f, 0.3f, -1.0f, -1.0f};
    u.attack_glints[0] = testing::glint_at(0.36f, 576.0f);
    u.attack_traces[1] = {1.0f, 0.06f, 0.8f, 0.3f};
    u.attack_glints[3] = testing::glint_at(0.36f, 576.0f + 12.0f);  // a semitone up: 1/12 turn on
    const auto current = f.render(u);
    // Around the head at the new anchor.
    EXPECT_GT(band_difference(current, f.plain, 0.32f, 0.40f, 12.0f / 144.0f - 0.02f, 12.0f / 144.0f + 0.02f).mean(),
              3.0);
    // Off the disk and on the far side: nothing.
    EXPECT_EQ(band_difference(current, f.plain, kRim + 0.02f, 0.95f, 0.0f, 1.0f).sum, 0);
    EXPECT_EQ(band_difference(current, f.plain, 0.28f, 0.43f, 0.4f, 0.9f).sum, 0);

    // Unlinked (recurrence lane -1): nothing.
    SceneUniforms unlinked = u;
    unlinked.attack_traces[1].z = -1.0f;
    EXPECT_EQ(band_difference(f.render(unlinked), f.plain, 0.0f, 0.95f, 0.0f, 1.0f).sum, 0);
}

}  // namespace
}  // namespace corvanite
