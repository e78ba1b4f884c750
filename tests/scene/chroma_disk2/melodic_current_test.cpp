/*
 * Tests run_melodic_current, which either rejects a trigger and leaves the current layer
 * unchanged, or records an attack-trace event with glints at the density islands of the trigger's
 * flux chroma profile. An accepted event links to the previous one through its time gap and
 * through a transition memory. That memory decays over time, grows with repeated steps, and also
 * sets the order of the glints. Calls feed the same layer in sequence, so each result depends on
 * what earlier accepted triggers left in memory and in the eight trace slots.
 */
#include "scene/chroma_disk2/melodic_current.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "scene/chroma_disk2/chroma2_scene.hpp"

namespace corvanite {
namespace {

// A profile with islands of density at the given cells (absolute helix positions), on a
// floor of 0.5 elsewhere.
FluxChromaProfile islands(std::initializer_list<std::pair<float, float>> cells_at_positions, float in_range = 1.0f) {
    // Every cell gets density 0.5 in column 3 and a mean position in the fourth 144-bin octave, so
    // cells not named below form no island.
    FluxChromaProfile p;
    for (std::size_t c = 0; c < kFoldBins; ++c) {
        p.cells[c][3] = 0.5f;
        p.mean_positions[c] = static_cast<float>(c) + 144.0f * 3.0f;
    }
    for (const auto& [position, density] : cells_at_positions) {
        // A position picks its cell by wrapping into the fold, so 600 lands in cell 24.
        const std::size_t c = static_cast<std::size_t>(position) % kFoldBins;
        p.cells[c][3] = density;
        p.mean_positions[c] = position;
    }
    p.in_range_share = in_range;
    return p;
}

// The trigger holds a pointer to the profile, so the profile must outlive every call made with it.
CurrentTrigger trigger(float time, const FluxChromaProfile& profile, float concentration = 0.6f) {
    return {time, 2.0f, 1.0f, 0.5f, &profile, concentration};
}

std::size_t active_traces(const Chroma2Scene& scene) {
    return static_cast<std::size_t>(
        std::ranges::count_if(scene.layers.current.attack_trace_events, [](const AttackTraceEvent& e) { return e.active; }));
}

// Each rejection must leave last_current_time at its initial −10, the memory empty and no trace
// active.
TEST(MelodicCurrent, RejectedItemsChangeNothing) {
    const FluxChromaProfile tonal = islands({{600.0f, 10.0f}});
    const FluxChromaProfile out_of_range = islands({{600.0f, 10.0f}}, 0.05f);
    const FluxChromaProfile flat = islands({});
    const struct {
        const char* name;
        const FluxChromaProfile* profile;
        float concentration;
    } cases[] = {
        {"in-range share 0.05", &out_of_range, 0.6f},
        {"concentration below the minimum", &tonal, 0.29f},
        {"flat rise: no island", &flat, 0.6f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Chroma2Scene scene;
        scene.params.attack_trace_min_concentration = 0.3f;
        EXPECT_FALSE(run_melodic_current(scene.params, scene.layers.current, trigger(1.0f, *c.profile, c.concentration)));
        EXPECT_EQ(scene.layers.current.last_current_time, -10.0f);
        EXPECT_FALSE(scene.layers.current.current_event_memory.has_previous_event);
        EXPECT_EQ(active_traces(scene), 0u);
    }
}

// Three cells around 600 outweigh the single cell at 700, so 600 becomes the first glint at full
// strength.
TEST(MelodicCurrent, FirstEventIsNotLinkedAndRecordsItsIslands) {
    Chroma2Scene scene;
    // Two islands: the larger at helix 600 (fold 24), the smaller at 700 (fold 124).
    const FluxChromaProfile p = islands({{599.0f, 6.0f}, {600.0f, 10.0f}, {601.0f, 6.0f}, {700.0f, 4.0f}});
    ASSERT_TRUE(run_melodic_current(scene.params, scene.layers.current, trigger(1.5f, p, 0.7f)));
    const AttackTraceEvent& e = scene.layers.current.attack_trace_events[0];
    EXPECT_TRUE(e.active);
    EXPECT_EQ(e.link_strength, -1.0f);
    EXPECT_EQ(e.link_gap, -1.0f);
    EXPECT_EQ(e.glint_count, 2u);
    EXPECT_NEAR(e.glints[0].position, 600.0f, 0.05f);
    EXPECT_EQ(e.glints[0].strength, 1.0f);
    EXPECT_NEAR(e.glints[1].position, 700.0f, 1e-4f);
    EXPECT_LT(e.glints[1].strength, 1.0f);
    EXPECT_EQ(e.birth_time, 1.5f);
    EXPECT_EQ(e.concentration, 0.7f);
    // 0.85 is the default lifetime, copied onto the event.
    EXPECT_EQ(e.lifetime, 0.85f);
    // strength = (v - threshold) / (3 std + 1e-6) = 1 / 1.5.
    EXPECT_NEAR(e.strength, 1.0f / 1.5f, 1e-5f);
    EXPECT_EQ(scene.layers.current.last_current_time, 1.5f);
    EXPECT_EQ(scene.layers.current.current_event_memory.memory_time, 1.5f);
    // The profile stored for this event is normalised to sum to 1.
    float sum = 0.0f;
    for (float x : scene.layers.current.current_event_memory.previous_event_profile) {
        sum += x;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
}

TEST(MelodicCurrent, IslandsAcrossTheWrapAndOfEqualMassKeepTheWalkOrder) {
    Chroma2Scene scene;
    // One island over cells 143, 0, 1 (helix 719, 720, 721): it must be one island, at 720.
    // A second one of equal mass at cells 50 to 52.
    const FluxChromaProfile p = islands({{719.0f, 6.0f}, {720.0f, 10.0f}, {721.0f, 6.0f},
                                         {770.0f, 6.0f}, {771.0f, 10.0f}, {772.0f, 6.0f}});
    ASSERT_TRUE(run_melodic_current(scene.params, scene.layers.current, trigger(1.0f, p)));
    const AttackTraceEvent& e = scene.layers.current.attack_trace_events[0];
    ASSERT_EQ(e.glint_count, 2u);
    // The walk starts after the first quiet cell (2), so cells 50-52 come before 143-1.
    EXPECT_NEAR(e.glints[0].position, 771.0f, 1e-3f);
    EXPECT_NEAR(e.glints[1].position, 720.0f, 1e-3f);
    // Equal mass gives the wrapped island full strength too, so only the walk decides which glint
    // comes first.
    EXPECT_EQ(e.glints[1].strength, 1.0f);
}

// Two triggers with the same profile are spaced by the given gap. The second links only when the
// gap is above 0.12 and within the limit, which still includes 0.4 when the lifetime is 0.4.
TEST(MelodicCurrent, GapsLinkOnlyAbove012AndWithinTheLimit) {
    const struct {
        float lifetime;
        float max_gap;
        float gap;
        bool linked;
    } cases[] = {
        {0.85f, 0.48f, 0.12f, false},  // exactly 0.12 does not link
        {0.85f, 0.48f, 0.2f, true},
        {0.4f, 0.65f, 0.5f, false},  // the limit is the lifetime, 0.4
        {0.4f, 0.65f, 0.4f, true},
        {1.0f, 0.65f, 0.64f, true},
    };
    const FluxChromaProfile p = islands({{600.0f, 10.0f}});
    for (const auto& c : cases) {
        Chroma2Scene scene;
        scene.params.attack_trace_lifetime_s = c.lifetime;
        scene.params.attack_trace_max_link_gap_s = c.max_gap;
        ASSERT_TRUE(run_melodic_current(scene.params, scene.layers.current, trigger(0.0f, p)));
        ASSERT_TRUE(run_melodic_current(scene.params, scene.layers.current, trigger(c.gap, p)));
        const AttackTraceEvent& e = scene.layers.current.attack_trace_events[1];
        EXPECT_EQ(e.link_strength >= 0.0f, c.linked) << c.gap;
        EXPECT_EQ(e.link_gap, c.linked ? c.gap : -1.0f);
    }
}

// Link shape over the gap: a peak of 1 at 0.203 s, a second bump of height 0.52 at 0.406 s, capped
// at 1. Since rho(0.406) ≈ 0.52, an empty memory links there at 0.55 × 0.52 ≈ 0.286.
float rho(float gap) {
    const float a = (gap - 0.203f) / 0.055f;
    const float b = (gap - 0.406f) / 0.09f;
    return std::fmin(1.0f, std::fmax(std::exp(-0.5f * a * a), 0.52f * std::exp(-0.5f * b * b)));
}

TEST(MelodicCurrent, EmptyMemoryLinksAt055RhoAndRepetitionStrengthensTheLink) {
    const FluxChromaProfile a = islands({{600.0f, 10.0f}});
    const FluxChromaProfile b = islands({{650.0f, 10.0f}});
    for (const float gap : {0.203f, 0.406f}) {
        Chroma2Scene scene;
        ASSERT_TRUE(run_melodic_current(scene.params, scene.layers.current, trigger(1.0f, a)));
        ASSERT_TRUE(run_melodic_current(scene.params, scene.layers.current, trigger(1.0f + gap, b)));
        const AttackTraceEvent& e = scene.layers.current.attack_trace_events[1];
        EXPECT_NEAR(e.link_strength, 0.55f * rho(gap), 1e-4f) << gap;
    }
    EXPECT_NEAR(rho(0.203f), 1.0f, 1e-6f);
    EXPECT_NEAR(rho(0.406f), 0.52f, 1e-2f);

    // a -> b -> a -> b ...: the same transitions again raise the link toward rho = 1.
    Chroma2Scene scene;
    scene.params.attack_trace_lifetime_s = 1.5f;
    float t = 1.0f;
    float previous = -1.0f;
    float first_link = -1.0f;
    // Eight events alternate between a and b, 0.203 s apart. The newest is found by birth time;
    // its first link is 0.55 from an empty memory, and each later link must rise.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(run_melodic_current(scene.params, scene.layers.current, trigger(t, i % 2 == 0 ? a : b)));
        const AttackTraceEvent* newest = &scene.layers.current.attack_trace_events[0];
        for (const AttackTraceEvent& e : scene.layers.current.attack_trace_events) {
            if (e.active && e.birth_time > newest->birth_time) {
                newest = &e;
            }
        }
        if (i == 1) {
            first_link = newest->link_strength;
        }
        if (i > 1) {
            EXPECT_GT(newest->link_strength, previous) << i;
        }
        previous = newest->link_strength;
        t += 0.203f;
    }
    EXPECT_NEAR(first_link, 0.55f, 1e-3f);
    EXPECT_GT(previous, 0.85f);
    EXPECT_LE(previous, 1.0f);
}

// Memory time 1 and a trigger at 4 give 3 s of decay, one half-life, so 8 becomes 4 and the memory
// clock moves to 4.
TEST(MelodicCurrent, MemoryDecaysWithAHalfLifeOfThreeSeconds) {
    Chroma2Scene scene;
    scene.layers.current.current_event_memory.has_previous_event = true;
    scene.layers.current.current_event_memory.previous_event_time = 0.0f;
    scene.layers.current.current_event_memory.memory_time = 1.0f;
    scene.layers.current.current_event_memory.transition_memory[2][5] = 8.0f;
    const FluxChromaProfile p = islands({{600.0f, 10.0f}});
    ASSERT_TRUE(run_melodic_current(scene.params, scene.layers.current, trigger(4.0f, p)));  // gap 4 s: not linked, still decayed
    EXPECT_NEAR(scene.layers.current.current_event_memory.transition_memory[2][5], 4.0f, 1e-5f);
    EXPECT_EQ(scene.layers.current.current_event_memory.memory_time, 4.0f);
}

TEST(MelodicCurrent, LearnedTransitionChoosesAmongTheIslands) {
    // Memory says: after pitch-class step 4 (helix fold 24) comes pitch-class step 10 (fold 60).
    Chroma2Scene scene;
    // The previous event's profile sits wholly at step 4, and the memory's only transition leads
    // from step 4 to step 10.
    CurrentEventMemory& m = scene.layers.current.current_event_memory;
    m.has_previous_event = true;
    m.previous_event_time = 1.0f;
    m.memory_time = 1.0f;
    m.previous_event_profile[4] = 1.0f;
    m.transition_memory[4][10] = 1.0f;
    // Islands: the larger at fold 100, the smaller at fold 60.
    const FluxChromaProfile p = islands({{676.0f, 10.0f}, {636.0f, 7.0f}});
    // The gap is 0.2 s, and the learned step puts the smaller island at fold 60 ahead of the
    // larger one at fold 100.
    ASSERT_TRUE(run_melodic_current(scene.params, scene.layers.current, trigger(1.2f, p)));
    const AttackTraceEvent& e = scene.layers.current.attack_trace_events[0];
    ASSERT_EQ(e.glint_count, 2u);
    EXPECT_NEAR(e.glints[0].position, 636.0f, 1e-3f);
    EXPECT_LT(e.glints[0].strength, 1.0f);  // keeps its own relative strength
    EXPECT_NEAR(e.glints[1].position, 676.0f, 1e-3f);
}

TEST(MelodicCurrent, NinthTraceReplacesTheOldest) {
    Chroma2Scene scene;
    const FluxChromaProfile p = islands({{600.0f, 10.0f}});
    // Nine accepted triggers 0.13 s apart: the ninth, at 2.04 s, overwrites slot 0, the oldest,
    // leaving 8 active.
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(run_melodic_current(scene.params, scene.layers.current, trigger(1.0f + 0.13f * static_cast<float>(i), p)));
    }
    EXPECT_EQ(active_traces(scene), 8u);
    EXPECT_NEAR(scene.layers.current.attack_trace_events[0].birth_time, 1.0f + 0.13f * 8.0f, 1e-5f);
}

}  // namespace
}  // namespace corvanite
