// The angle table against the definitions it stands for: the fold curve and the octave
// drives at positions inside a bin, which fold bins each brace can reach, and the boxes
// outside which a bloom or a melodic-current slot adds nothing.

#include "scene/chroma_disk2/angle_table.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite {
namespace {

constexpr float kGain = 38.0f;

float drive_of(float raw) { return 1.0f - std::exp(-std::max(raw, 0.0f) * kGain); }

std::vector<float> test_helix() {
    std::vector<float> helix(kFoldBins * kHelixOctaves);
    for (std::size_t k = 0; k < helix.size(); ++k) {
        helix[k] = 0.001f * float((k * 37) % 11) + (k % 144 == 40 ? 0.05f : 0.0f);
    }
    helix[3 * kFoldBins + 41] = -0.01f;  // a negative value reads as 0
    return helix;
}

SceneUniforms base_uniforms() {
    SceneUniforms u;
    u.geom = {0.24f, 0.38f, 0.006f, 0.5f};
    u.style.z = kGain;
    return u;
}

std::uint32_t brace_bits(const AngleTable& t, std::size_t bin) {
    return std::uint32_t(uniform_lane(t.brace_bits[bin / 4], bin % 4));
}

TEST(AngleTable, FoldCurveAndOctaveDrivesAreThoseOfTheHelixInsideEachBin) {
    const std::vector<float> helix = test_helix();
    AngleTable t;
    fill_angle_table(helix, base_uniforms(), t);
    auto fold = [&](std::size_t bin) {
        float sum = 0.0f;
        for (std::size_t o = 0; o < kHelixOctaves; ++o) sum += helix[kFoldBins * o + bin % kFoldBins];
        return sum;
    };
    for (std::size_t bin : {0u, 39u, 40u, 41u, 143u}) {
        for (float f : {0.0f, 0.3f, 0.999f}) {
            SCOPED_TRACE(::testing::Message() << "bin " << bin << ", position " << f);
            const float p0 = fold(bin + kFoldBins - 1), p1 = fold(bin), p2 = fold(bin + 1), p3 = fold(bin + 2);
            const float want = 0.5f * (2 * p1 + (p2 - p0) * f + (2 * p0 - 5 * p1 + 4 * p2 - p3) * f * f +
                                       (3 * p1 - p0 - 3 * p2 + p3) * f * f * f);
            const UniformVec4& c = t.fold_curve[bin];
            EXPECT_NEAR(c.x + f * (c.y + f * (c.z + f * c.w)), want, 1e-6f);
            const UniformVec4* terms = &t.octave_terms[kOctaveTermVecs * bin];
            for (std::size_t o = 0; o + 1 < kHelixOctaves; ++o) {
                const std::size_t k = kFoldBins * o + bin;
                const float raw = helix[k] + (helix[k + 1] - helix[k]) * f;
                const float lead = uniform_lane(terms[o / 4], o % 4);
                const float slope = uniform_lane(terms[2 + o / 4], o % 4);
                EXPECT_NEAR(1.0f - std::exp2(std::min(lead + slope * f, 0.0f)), drive_of(raw), 1e-6f) << "octave " << o;
            }
            const std::size_t before = (bin + kFoldBins - 1) % kFoldBins;
            EXPECT_NEAR(terms[4].x, (drive_of(fold(before)) + drive_of(p1) + drive_of(p2)) / 3.0f, 1e-6f);
            EXPECT_NEAR(terms[4].y, (drive_of(p1) + drive_of(p2) + drive_of(p3)) / 3.0f, 1e-6f);
        }
    }
}

TEST(AngleTable, EachBraceReachesTheBinsOfItsRouteAndAnchorsOnly) {
    struct Case {
        const char* name;
        UniformVec4 dyad;
        std::vector<std::size_t> reached;
        std::vector<std::size_t> not_reached;
    };
    const std::vector<Case> cases = {
        // A fifth (84 bins) takes the short route of 60 bins, with negative delta.
        {"fifth", {432.0f + 10.0f, 432.0f + 94.0f, 0.8f, 0.5f}, {10, 0, 130, 94, 100}, {40, 60, 80}},
        // Within 0.015 turn of a tritone the route always increases.
        {"tritone", {432.0f + 20.0f, 432.0f + 93.0f, 0.8f, 0.5f}, {20, 50, 92}, {110, 130, 0}},
        {"same bin", {432.0f + 5.0f, 576.0f + 5.05f, 0.8f, 0.5f}, {}, {5, 6}},
        {"too faint", {432.0f + 10.0f, 432.0f + 30.0f, 0.0001f, 0.5f}, {}, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneUniforms u = base_uniforms();
        u.counts.x = 2.0f;
        u.dyads[1] = c.dyad;
        u.dyads[2] = {432.0f, 470.0f, 1.0f, 0.0f};  // beyond the count: never drawn
        AngleTable t;
        fill_angle_table(test_helix(), u, t);
        for (std::size_t bin : c.reached) EXPECT_EQ(brace_bits(t, bin), 2u) << "bin " << bin;
        for (std::size_t bin : c.not_reached) EXPECT_EQ(brace_bits(t, bin), 0u) << "bin " << bin;
        EXPECT_EQ(t.event_reach.z, c.reached.empty() ? 0.0f : 1.0f);
    }
}

TEST(AngleTable, BloomReachIsEmptyBeyondTheCountAndForFaintBlooms) {
    SceneUniforms u = base_uniforms();
    u.fx.z = 1.0f;
    u.counts.y = 2.0f;
    u.onset_blooms[0] = {0.3f, 0.5f, 1.0f, 0.0f};
    u.onset_bloom_traits[0] = {1.0f, 0.0f, -1.0f, 0.0f};
    u.onset_blooms[1] = {0.3f, 0.0001f, 0.0f, 0.0f};
    u.onset_blooms[2] = {0.3f, 0.5f, 0.0f, 0.0f};
    AngleTable t;
    fill_angle_table(test_helix(), u, t);
    // Reach 0.3 * 1.10 lengthened by the full stereo bias; rim width 0.024 * 0.82 at full age.
    EXPECT_NEAR(t.bloom_reach[0].y, 0.3f * 1.10f * 1.28f, 1e-3f);
    EXPECT_NEAR(t.bloom_reach[0].x, 2.0f * 0.024f * 0.82f, 1e-3f);
    EXPECT_LT(t.bloom_reach[1].y, 0.0f);
    EXPECT_LT(t.bloom_reach[2].y, 0.0f);
    u.fx.z = 0.0f;
    fill_angle_table(test_helix(), u, t);
    EXPECT_LT(t.bloom_reach[0].y, 0.0f);
}

// Slot i's glint 0 at `position` bins and `radius`.
void place(SceneUniforms& u, std::size_t i, float position, float radius, float recurrence, float phase) {
    const float a = 1.5707963f + 6.2831853f * std::fmod(position, 144.0f) / 144.0f;
    u.attack_traces[i] = {1.0f, 0.1f, recurrence, phase};
    u.attack_glints[kGlintsPerTrace * i] = {radius * std::cos(a), radius * std::sin(a), 1.0f, position};
}

bool in_box(const UniformVec4& box, float turns, float radius) {
    const float d = turns - box.x + 1.0f;
    return d - std::floor(d) <= box.y && radius >= box.z && radius <= box.w;
}

TEST(AngleTable, OnlyLinkedCurrentSlotsHaveABoxAndItHoldsTheHeadAndTheShownTail) {
    SceneUniforms u = base_uniforms();
    u.onset_profile_tuning.z = 1.0f;
    u.counts.w = 4.0f;
    u.current_shape = {0.12f, 1.0f, 1.0f, 1.0f};
    u.current_form = {0.5f, 0.5f, 1.0f, 0.5f};
    u.current_motion = {1.0f, 0.2f, 0.8f, 0.5f};
    place(u, 0, 600.0f, 0.6f, 0.5f, 0.3f);   // slot 0 never draws
    place(u, 1, 620.0f, 0.7f, 0.5f, 0.3f);   // a step of 20 bins, outward
    place(u, 2, 640.0f, 0.7f, -1.0f, 0.3f);  // not linked
    place(u, 3, 610.0f, 0.5f, 0.5f, 9.0f);   // past its envelope
    AngleTable t;
    fill_angle_table(test_helix(), u, t);
    EXPECT_LT(t.current_bounds[0].y, 0.0f);
    EXPECT_GE(t.current_bounds[1].y, 0.0f);
    EXPECT_LT(t.current_bounds[2].y, 0.0f);
    EXPECT_LT(t.current_bounds[3].y, 0.0f);
    EXPECT_EQ(t.event_reach.w, 1.0f);
    // The step from bin 24 at radius 0.6 to bin 44 at 0.7, fully weighted (all evidence 1,
    // inside its envelope), in the colours of both positions.
    const UniformVec4* rows = &t.currents[kCurrentVecs * 1];
    EXPECT_NEAR(rows[0].x, 24.0f / 144.0f, 1e-6f);
    EXPECT_NEAR(rows[0].y, 20.0f / 144.0f, 1e-6f);
    EXPECT_NEAR(rows[0].z, 0.6f, 1e-6f);
    EXPECT_NEAR(rows[0].w, 0.7f, 1e-6f);
    EXPECT_NEAR(rows[1].x, 6.2831853f * 0.65f, 1e-5f);
    EXPECT_NEAR(rows[1].w * std::hypot(6.2831853f * 0.65f * 20.0f / 144.0f, 0.1f), 1.0f, 1e-5f);
    EXPECT_NEAR(rows[2].w, 1.0f, 1e-6f);
    EXPECT_EQ(rows[3].w, 620.0f);
    EXPECT_EQ(rows[4].w, 600.0f);
    const UniformVec4& box = t.current_bounds[1];
    const float head = std::fmod(620.0f, 144.0f) / 144.0f;
    EXPECT_TRUE(in_box(box, head, 0.7f));
    EXPECT_TRUE(in_box(box, head + 0.02f, 0.7f));   // the leaf reaches past the anchor
    EXPECT_TRUE(in_box(box, head - 0.02f, 0.69f));  // the tail, 0.12 long, on the route
    EXPECT_FALSE(in_box(box, head + 0.5f, 0.7f));   // the far side of the disk
    EXPECT_FALSE(in_box(box, head, 0.3f));          // far inside
}

}  // namespace
}  // namespace corvanite
