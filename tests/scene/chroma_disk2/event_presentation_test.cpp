/*
 * Tests present_blooms and present_traces, which turn the stored onset-bloom and attack-trace
 * events into packed vec4 arrays for the renderer. Both retire events by clearing active: blooms
 * whose age has reached their lifetime or which are born after now, and traces whose age has
 * reached their lifetime. The present helper runs both presenters for one frame over an empty
 * history, with a chosen time and effective gain. The bloom and trace builders give every field a
 * distinct value, so each packed slot can be traced back to its source. The tests check envelope
 * values at known ages, dense packing, time order and linking, travel-phase units and where glints
 * land on the helix.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "percept_test_support.hpp"
#include "scene/chroma_disk2/percept_layers.hpp"

namespace corvanite {
namespace {

using namespace percept_test;

// The gain is stored in out.exposure.effective_gain before present_traces reads it. The default 38
// is the gain the glint test's rim radius assumes. The scene is taken by reference because
// presenting clears active on retired events.
PerceptOutputs present(Chroma2Scene& scene, double now, float gain = 38.0f) {
    ProductHistories store;
    PerceptFrame f = frame_over(store);
    f.now = now;
    PerceptOutputs out;
    out.exposure.effective_gain = gain;
    present_blooms(f, scene.layers.blooms, out.blooms);
    present_traces(scene.params, f, scene.heard.helix, out.exposure.effective_gain, scene.layers.current, out.traces);
    return out;
}

// Flux brightness, participation density, lr_bias and coverage are distinct, so the test can see
// them packed as traits in that order: {0.4, 0.3, -0.2, 0.9}.
OnsetBloomEvent bloom(double birth, float lifetime = 0.5f) {
    OnsetBloomEvent b;
    b.birth_time = birth;
    b.strength = 0.8f;
    b.lifetime = lifetime;
    b.projection = 1.0f;
    b.caustic_seed = 0.25f;
    b.flux_brightness = 0.4f;
    b.participation_density = 0.3f;
    b.lr_bias = -0.2f;
    b.coverage = 0.9f;
    // Only profile entry 7 is set. Profiles are packed 144 per bloom, so the second living bloom's
    // entry 7 sits at index 151.
    b.profile[7] = {0.1f, 0.2f, 0.3f, 4.0f};
    b.active = true;
    return b;
}

TEST(BloomPresentation, EnvelopeFromBirthToRetirement) {
    Chroma2Scene scene;
    scene.layers.blooms.onset_bloom_events[0] = bloom(2.0f);
    PerceptOutputs out = present(scene, 2.0f);
    ASSERT_EQ(out.blooms.count, 1u);
    // At age 0 the attack term is 0 and x holds the 0.035 reach base; w carries caustic_seed.
    EXPECT_EQ(out.blooms.blooms[0].y, 0.0f);                   // the attack starts at 0
    EXPECT_NEAR(out.blooms.blooms[0].x, 0.035f, 1e-7f);        // corona reach at age 0
    EXPECT_EQ(out.blooms.blooms[0].w, 0.25f);
    EXPECT_EQ(out.blooms.traits[0], (UniformVec4{0.4f, 0.3f, -0.2f, 0.9f}));
    EXPECT_EQ(out.blooms.profiles[7], (UniformVec4{0.1f, 0.2f, 0.3f, 4.0f}));

    // Age 0.25 of a 0.5 lifetime gives u = 0.5. Then x = 1·(0.18 + 0.064)·(1 − 0.5^1.6) + 0.035 ≈
    // 0.199, y = 0.5^2.6·(1 − e^(−13.9))·0.8, and z = u.
    out = present(scene, 2.25f);  // half way
    const float u = 0.5f;
    EXPECT_NEAR(out.blooms.blooms[0].x, 1.0f * (0.18f + 0.08f * 0.8f) * (1.0f - std::pow(0.5f, 1.6f)) + 0.035f, 1e-6f);
    EXPECT_NEAR(out.blooms.blooms[0].y, std::pow(1.0f - u, 2.6f) * (1.0f - std::exp(-0.25f / 0.018f)) * 0.8f, 1e-6f);
    EXPECT_EQ(out.blooms.blooms[0].z, u);

    // Age equal to the lifetime already counts as retired, so nothing is packed.
    out = present(scene, 2.5f);  // age equal to the lifetime: retired
    EXPECT_EQ(out.blooms.count, 0u);
    EXPECT_FALSE(scene.layers.blooms.onset_bloom_events[0].active);
    EXPECT_EQ(scene.layers.blooms.onset_bloom_events[0].coverage, 0.9f);  // only the flag changes
}

TEST(BloomPresentation, AgesAfterDaysOfRunning) {
    // Births after 40 hours and after 30 days. At 30 days (about 2.6e6 s) a float can only step in
    // 0.25 s, so ages of 0.25 and 0.5 come out right only because the times are doubles.
    for (const double birth : {40.0 * 3600.0 + 0.1, 30.0 * 86400.0 + 0.1}) {
        Chroma2Scene scene;
        scene.layers.blooms.onset_bloom_events[0] = bloom(birth);
        PerceptOutputs out = present(scene, birth + 0.25);
        ASSERT_EQ(out.blooms.count, 1u) << birth;
        EXPECT_NEAR(out.blooms.blooms[0].z, 0.5f, 1e-6f) << birth;
        out = present(scene, birth + 0.5);
        EXPECT_EQ(out.blooms.count, 0u) << birth;
    }
}

// Slots 2 and 5 are alive and are packed as indices 0 and 1, identified by caustic seeds 0.25 and
// 0.75. Slot 6 is born at 3.0, after now (1.1), so it is retired rather than packed.
TEST(BloomPresentation, LivingBloomsArePackedDenselyInSlotOrder) {
    Chroma2Scene scene;
    scene.layers.blooms.onset_bloom_events[2] = bloom(1.0f);
    scene.layers.blooms.onset_bloom_events[5] = bloom(0.9f);
    scene.layers.blooms.onset_bloom_events[5].caustic_seed = 0.75f;
    scene.layers.blooms.onset_bloom_events[5].profile[7][3] = 9.0f;
    scene.layers.blooms.onset_bloom_events[6] = bloom(3.0f);  // born after now: retired
    const PerceptOutputs out = present(scene, 1.1f);
    EXPECT_EQ(out.blooms.count, 2u);
    EXPECT_EQ(out.blooms.blooms[0].w, 0.25f);
    EXPECT_EQ(out.blooms.blooms[1].w, 0.75f);
    EXPECT_EQ(out.blooms.profiles[144 + 7].w, 9.0f);
    EXPECT_FALSE(scene.layers.blooms.onset_bloom_events[6].active);
    // Every packed index from the live count on must be zero-filled, profiles included.
    for (std::size_t n = 2; n < kOnsetBloomSlots; ++n) {
        EXPECT_EQ(out.blooms.blooms[n], UniformVec4{});
        EXPECT_EQ(out.blooms.profiles[n * 144 + 7], UniformVec4{});
    }
}

// A negative link_gap marks an unlinked event, and link_strength is then -1. A concentration of
// 0.64 enters the envelope as its square root, 0.8.
AttackTraceEvent trace(float birth, float link_gap, float link_strength = 0.7f) {
    AttackTraceEvent e;
    e.glint_count = 1;
    e.glints[0] = {600.0f, 1.0f};
    e.birth_time = birth;
    e.strength = 1.0f;
    e.lifetime = 1.5f;
    e.concentration = 0.64f;
    e.link_strength = link_gap >= 0.0f ? link_strength : -1.0f;
    e.link_gap = link_gap;
    e.active = true;
    return e;
}

TEST(TracePresentation, ChronologicalOrderAndLinksToTheEventDrawnBefore) {
    const struct {
        float gap_of_second;
        bool linked;
    } cases[] = {{0.2f, true}, {0.2009f, true}, {0.202f, false}};
    for (const auto& c : cases) {
        Chroma2Scene scene;
        scene.layers.current.attack_trace_events[5] = trace(1.0f, 0.3f);  // first in time: never linked
        scene.layers.current.attack_trace_events[0] = trace(1.2f, c.gap_of_second);
        scene.layers.current.attack_trace_events[3] = trace(1.4f, -1.0f);
        const PerceptOutputs out = present(scene, 1.5f);
        ASSERT_EQ(out.traces.count, 3u);
        EXPECT_NEAR(out.traces.traces[0].y, 0.5f, 1e-6f);  // ages in time order
        EXPECT_NEAR(out.traces.traces[1].y, 0.3f, 1e-6f);
        EXPECT_NEAR(out.traces.traces[2].y, 0.1f, 1e-6f);
        EXPECT_EQ(out.traces.traces[0].z, -1.0f);
        EXPECT_EQ(out.traces.traces[0].w, -1.0f);
        EXPECT_EQ(out.traces.traces[1].z, c.linked ? 0.7f : -1.0f) << c.gap_of_second;
        EXPECT_EQ(out.traces.traces[2].z, -1.0f);
    }
}

TEST(TracePresentation, TravelPhaseUnitsAreBoundedTo012And024Seconds) {
    const struct {
        float gap;
        float unit;
    } cases[] = {{0.1f, 0.12f}, {0.3f, 0.21f}, {1.0f, 0.24f}};
    for (const auto& c : cases) {
        Chroma2Scene scene;
        scene.layers.current.attack_trace_events[0] = trace(1.0f, -1.0f);
        scene.layers.current.attack_trace_events[1] = trace(1.0f + c.gap, c.gap);
        const float now = 1.0f + c.gap + 0.06f;
        const PerceptOutputs out = present(scene, now);
        ASSERT_EQ(out.traces.count, 2u);
        EXPECT_NEAR(out.traces.traces[1].w, 0.06f / c.unit, 1e-4f) << c.gap;
    }
}

TEST(TracePresentation, EnvelopeAndRetirement) {
    Chroma2Scene scene;
    scene.layers.current.attack_trace_events[0] = trace(1.0f, -1.0f);
    scene.layers.current.attack_trace_events[0].strength = 0.5f;
    PerceptOutputs out = present(scene, 1.3f);
    // u = 0.3 / 1.5 = 0.2, so x = 0.8^1.35·(1 − e^(−15))·0.5·0.8 ≈ 0.296.
    const float u = 0.3f / 1.5f;
    EXPECT_NEAR(out.traces.traces[0].x,
                std::pow(1.0f - u, 1.35f) * (1.0f - std::exp(-0.3f / 0.02f)) * 0.5f * std::sqrt(0.64f), 1e-6f);
    // At now 2.5 the age equals the 1.5 s lifetime, so the trace is retired.
    out = present(scene, 2.5f);
    EXPECT_EQ(out.traces.count, 0u);
    EXPECT_FALSE(scene.layers.current.attack_trace_events[0].active);
}

// A glint alone on the helix: one fold bin sounding in one octave.
TEST(GlintPlacement, OnTheRimBandOfItsOctaveAndAtItsAngle) {
    const struct {
        float fold_bin;
        float x_sign;  // direction of the point: (sin, cos) of the angle
        float y_sign;
    } cases[] = {{0.0f, 0.0f, 1.0f}, {72.0f, 0.0f, -1.0f}, {36.0f, -1.0f, 0.0f}};
    for (const auto& c : cases) {
        Chroma2Scene scene;
        // The helix is indexed as fold bin + 144·octave, so octave 4 starts at 576.
        const std::size_t bin = static_cast<std::size_t>(c.fold_bin) + 144 * 4;
        scene.heard.helix[bin] = 0.05f;
        scene.layers.current.attack_trace_events[0] = trace(1.0f, -1.0f);
        // The glint's bin index is stored as a float with weight 0.5. Bin 0 must land straight
        // along +y, bin 72 along −y and bin 36 along −x.
        scene.layers.current.attack_trace_events[0].glints[0] = {static_cast<float>(bin), 0.5f};
        const PerceptOutputs out = present(scene, 1.2f);
        const UniformVec4 g = out.traces.glints[0];
        const float radius = std::hypot(g.x, g.y);
        // Only octave 4 sounds: t_r = 0.5, half way between r0 (0.265) and the rim, which
        // 0.38 + 0.84 (1 - e^(-0.05 * 38)) puts at its clamp 0.96.
        EXPECT_NEAR(radius, 0.265f + (0.96f - 0.265f) * 0.5f, 1e-5f);
        EXPECT_NEAR(g.x, c.x_sign * radius, 1e-5f);
        EXPECT_NEAR(g.y, c.y_sign * radius, 1e-5f);
        EXPECT_NEAR(g.z, 0.5f, 1e-5f);  // own = D, full quiet presence
        // The glint's source bin is passed through unchanged in w.
        EXPECT_EQ(g.w, static_cast<float>(bin));
    }
}

TEST(GlintPlacement, SilentOctaveHasNoWeightAndASilentHelixNoPoint) {
    Chroma2Scene scene;
    scene.heard.helix[10 + 144 * 2] = 0.05f;  // octave 2 sounds at fold bin 10
    scene.layers.current.attack_trace_events[0] = trace(1.0f, -1.0f);
    scene.layers.current.attack_trace_events[0].glint_count = 3;
    // Three glints: one in silent octave 6, one in sounding octave 2, and one with a NaN bin.
    scene.layers.current.attack_trace_events[0].glints = {{{10.0f + 144 * 6, 1.0f}, {10.0f + 144 * 2, 1.0f}, {std::nanf(""), 1.0f}}};
    PerceptOutputs out = present(scene, 1.2f);
    const UniformVec4 silent = out.traces.glints[0];
    // A silent octave gets zero weight but still a point on its band, farther out than the
    // octave-2 glint. The NaN bin gets zero weight and a NaN w.
    EXPECT_EQ(silent.z, 0.0f);
    EXPECT_GT(std::hypot(silent.x, silent.y), 0.0f);  // placed on its band all the same
    EXPECT_GT(out.traces.glints[1].z, 0.0f);
    EXPECT_GT(std::hypot(silent.x, silent.y), std::hypot(out.traces.glints[1].x, out.traces.glints[1].y));
    EXPECT_EQ(out.traces.glints[2].z, 0.0f);
    EXPECT_TRUE(std::isnan(out.traces.glints[2].w));

    Chroma2Scene quiet;
    quiet.layers.current.attack_trace_events[0] = trace(1.0f, -1.0f);
    out = present(quiet, 1.2f);
    // With the whole helix silent, the glint sits at the origin with zero weight, and w keeps the
    // trace's bin 600.
    EXPECT_EQ(out.traces.glints[0], (UniformVec4{0.0f, 0.0f, 0.0f, 600.0f}));
}

}  // namespace
}  // namespace corvanite
