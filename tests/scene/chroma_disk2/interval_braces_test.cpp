/*
 * Tests the interval-brace path step by step. build_dyad_candidates turns each ear's dissonance
 * pairs into candidates, and select_rim_dyads keeps up to a cap of those whose ends lie on a
 * sounding helix rim. place_selected_dyads matches the kept dyads into a fixed array of tracks,
 * and update_interval_braces runs the whole path from a frame's dissonance ring, eases the tracks
 * and packs the brace output. The later tests drive one scene through consecutive frames, so their
 * asserts depend on the state earlier calls left in the brace layer.
 */
#include "scene/chroma_disk2/interval_braces.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "percept_test_support.hpp"
#include "scene/chroma_disk2/percept_layers.hpp"

namespace corvanite {
namespace {

using P = AnalysisProduct;

using namespace percept_test;

// Wraps the pairs in a shared const vector so a whole ear result can be written inline; confidence
// defaults to 1.
DissonanceResult ear_pairs(std::vector<DissonancePair> pairs, float confidence = 1.0f) {
    DissonanceResult r;
    r.pairs = std::make_shared<const std::vector<DissonancePair>>(std::move(pairs));
    r.confidence = confidence;
    return r;
}

// Builds a pair from its two frequencies, weight and dissonance, with the third field set to 0;
// the default dissonance is the curve peak, which the first test reads as share 1 at weight 1.
DissonancePair pair(float low_hz, float high_hz, float weight, float dissonance = kDissonanceCurvePeak) {
    return {low_hz, high_hz, 0.0f, weight, dissonance};
}

// The right ear defaults to an empty result, and the default index 512 is the sample index the
// full-update test expects to see recorded.
DissonanceRecord item(DissonanceResult left, DissonanceResult right = {}, std::uint64_t index = 512) {
    DissonanceRecord r;
    r.left = std::move(left);
    r.right = std::move(right);
    r.stamp = warm_stamp(index);
    return r;
}

// Maps hertz to a helix position at 144 bins per octave above 27.5 Hz: 440 Hz is 4 octaves up, so
// it maps to 576.
float pos(float hz) { return 144.0f * std::log2(hz / 27.5f); }

// A helix that sounds at every bin: every rim drive is far above 0.006.
std::vector<float> loud_helix() { return std::vector<float>(kHelixBins, 0.1f); }

// Of six pairs only two survive: the non-positive low end, the equal ends, the zero weight and the
// NaN end are each dropped.
TEST(IntervalBraceCandidates, ValidPairsOnlyWithSharesRelativeToTheStrongest) {
    const DissonanceRecord r = item(ear_pairs({
        pair(440.0f, 466.16f, 1.0f),                      // share 1, strength 1
        pair(220.0f, 330.0f, 1.0f, kDissonanceCurvePeak / 4),  // share 0.25
        pair(0.0f, 100.0f, 1.0f),                         // f1 not above 0
        pair(300.0f, 300.0f, 1.0f),                       // f2 not above f1
        pair(500.0f, 600.0f, 0.0f),                       // no contribution
        pair(std::nanf(""), 600.0f, 1.0f),
    }, 0.8f));
    const std::vector<DyadCandidate> c = build_dyad_candidates(r, false);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(c[0].position_low, pos(440.0f), 1e-3f);
    // The beat is the gap between the ends, 466.16 − 440 = 26.16 Hz, and the record's confidence
    // 0.8 is carried onto the candidate.
    EXPECT_NEAR(c[0].beat_hz, 26.16f, 1e-3f);
    EXPECT_EQ(c[0].strength, 1.0f);
    EXPECT_EQ(c[0].ear_confidence, 0.8f);
    // At equal weight, a quarter of the peak dissonance gives a quarter of the strongest pair's
    // share, and here strength equals that share.
    EXPECT_NEAR(c[1].dissonance_share, 0.25f, 1e-6f);
    EXPECT_NEAR(c[1].strength, 0.25f, 1e-6f);
}

TEST(IntervalBraceCandidates, PairsOfBothEarsWithin6BinsMerge) {
    // The right ear's pair lies about 0.39 bins away at both ends.
    const DissonanceRecord stronger_right =
        item(ear_pairs({pair(440.0f, 466.0f, 1.0f)}, 0.5f), ear_pairs({pair(441.0f, 467.0f, 1.0f)}, 0.9f));
    // Each ear holds one pair well within 6 bins at both ends, so the two merge into one candidate
    // that takes the right ear's higher confidence.
    std::vector<DyadCandidate> c = build_dyad_candidates(stronger_right, true);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].ear_confidence, 0.9f);
    // Equal products: the first one stays.
    const DissonanceRecord equal =
        item(ear_pairs({pair(440.0f, 466.0f, 1.0f)}, 0.5f), ear_pairs({pair(441.0f, 467.0f, 1.0f)}, 0.5f));
    c = build_dyad_candidates(equal, true);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NEAR(c[0].position_low, pos(440.0f), 1e-3f);
    // Without two ears the right list is not read.
    EXPECT_EQ(build_dyad_candidates(stronger_right, false)[0].ear_confidence, 0.5f);
}

// Seven 10-bin dyads, 20 bins apart from position 100, are more than the cap of 5 passed as the
// last argument.
TEST(IntervalBraceSelection, NeedsBothEndsOnASoundingRimAndStopsAtFive) {
    std::vector<DyadCandidate> candidates;
    for (int i = 0; i < 7; ++i) {
        candidates.push_back({100.0f + 20.0f * i, 110.0f + 20.0f * i, 1.0f, 5.0f, 1.0f, 1.0f});
    }
    const std::vector<float> helix = loud_helix();
    EXPECT_EQ(select_rim_dyads(candidates, 1.0f, helix, 38.0f, 5).size(), 5u);

    // A silent rim under either end: never selected, however dissonant.
    std::vector<float> half = loud_helix();
    // Zeroing bins 110 and 111 at each of nine 144-bin octave steps silences the rim under
    // candidate 0's high end, while its low end at 100 still sounds.
    for (std::size_t o = 0; o < 9; ++o) {
        half[110 + 144 * o] = 0.0f;
        half[111 + 144 * o] = 0.0f;
    }
    const std::vector<SelectedDyad> s = select_rim_dyads({candidates[0]}, 1.0f, half, 38.0f, 5);
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(select_rim_dyads(candidates, 1.0f, std::vector<float>(kHelixBins, 0.0f), 38.0f, 5).empty());

    // The rim weight: strength^1.35 x confidence x warm-up on a full rim.
    DyadCandidate c = candidates[0];
    c.strength = 0.5f;
    c.ear_confidence = 0.8f;
    const std::vector<SelectedDyad> one = select_rim_dyads({c}, 0.5f, helix, 38.0f, 5);
    ASSERT_EQ(one.size(), 1u);
    // 0.5^1.35 ≈ 0.392, times confidence 0.8 and warm-up 0.5, gives about 0.157.
    EXPECT_NEAR(one[0].brightness, std::pow(0.5f, 1.35f) * 0.8f * 0.5f, 1e-6f);
}

SelectedDyad dyad(float low, float high, float brightness = 0.5f) { return {low, high, brightness, 0.7f, 3.0f}; }

// The same dyad is placed twice, the second time shifted by the given number of bins. At exactly
// ±6 it updates track 0 with the new brightness 0.9. At 6.01 track 0 is left unmatched and fades
// to target 0, and slot 1 opens instead.
TEST(IntervalBraceTracks, MatchWithin6BinsInclusive) {
    const struct {
        float shift;
        bool matched;
    } cases[] = {{6.0f, true}, {6.01f, false}, {-6.0f, true}};
    for (const auto& c : cases) {
        std::array<DyadTrack, kDyadTrackSlots> tracks{};
        const SelectedDyad first[] = {dyad(300.0f, 400.0f)};
        place_selected_dyads(tracks, first);
        ASSERT_TRUE(tracks[0].active);
        const SelectedDyad moved[] = {dyad(300.0f + c.shift, 400.0f + c.shift, 0.9f)};
        place_selected_dyads(tracks, moved);
        EXPECT_EQ(tracks[1].active, !c.matched) << c.shift;
        EXPECT_EQ(tracks[0].target_brightness, c.matched ? 0.9f : 0.0f);
    }
}

// A new track starts dark at brightness 0, with its target already set and its beat phase at π.
TEST(IntervalBraceTracks, NewTrackStartsDarkAtPhasePi) {
    std::array<DyadTrack, kDyadTrackSlots> tracks{};
    const SelectedDyad d[] = {dyad(300.0f, 400.0f, 0.6f)};
    place_selected_dyads(tracks, d);
    const DyadTrack& t = tracks[0];
    EXPECT_EQ(t.brightness, 0.0f);
    EXPECT_EQ(t.target_brightness, 0.6f);
    EXPECT_EQ(t.position_low, 300.0f);
    EXPECT_EQ(t.target_position_high, 400.0f);
    EXPECT_EQ(t.tension, 0.7f);
    EXPECT_EQ(t.beat_phase, std::numbers::pi_v<float>);
}

// Every slot holds a bright active track at position 20·i, and a far dyad that matches none of
// them is then placed.
TEST(IntervalBraceTracks, FullSlotsDropANewDyadUnlessOneIsFadingBelow006) {
    std::array<DyadTrack, kDyadTrackSlots> tracks{};
    for (std::size_t i = 0; i < kDyadTrackSlots; ++i) {
        tracks[i].active = true;
        tracks[i].brightness = 1.0f;
        tracks[i].target_brightness = 1.0f;
        tracks[i].target_position_low = tracks[i].target_position_high = 20.0f * static_cast<float>(i);
    }
    const SelectedDyad far[] = {dyad(1000.0f, 1100.0f)};
    // Every track is unmatched in this item, so all fade (target 0), but all are bright.
    std::array<DyadTrack, kDyadTrackSlots> busy = tracks;
    place_selected_dyads(busy, far);
    for (const DyadTrack& t : busy) {
        EXPECT_NE(t.target_position_low, 1000.0f);
    }

    // Slots 9 and 4 now fade toward 0 from 0.05 and 0.055. The dimmer slot 9 is reused and reset
    // to brightness 0 and phase π like a fresh track, while slot 4 keeps its position 80.
    tracks[9].brightness = 0.05f;
    tracks[9].target_brightness = 0.0f;
    tracks[4].brightness = 0.055f;
    tracks[4].target_brightness = 0.0f;
    place_selected_dyads(tracks, far);
    EXPECT_EQ(tracks[9].target_position_low, 1000.0f);  // the faintest fading one
    EXPECT_EQ(tracks[9].brightness, 0.0f);
    EXPECT_EQ(tracks[9].beat_phase, std::numbers::pi_v<float>);
    EXPECT_EQ(tracks[4].target_position_low, 80.0f);
}

Chroma2Scene scene_with_loud_helix() {
    Chroma2Scene scene;
    scene.heard.helix = loud_helix();
    return scene;
}

// Runs a 0.05 s update from a ring with one item, repeats it with the same ring, then runs it with
// an empty one.
TEST(IntervalBraces, ItemIsTakenInOnceAndTracksEaseTowardItsTargets) {
    Chroma2Scene scene = scene_with_loud_helix();
    ProductHistories store;
    store.ring<P::DissonanceStereo>() = ring_of<DissonanceRecord>({item(ear_pairs({pair(440.0f, 466.16f, 1.0f)}))});
    PerceptOutputs out;
    update_interval_braces(scene.params, frame_over(store, 0.05f), scene.heard.helix, scene.layers.exposure.exposure, scene.layers.braces, out.braces);
    EXPECT_EQ(scene.layers.braces.last_dissonance_sample_index, 512u);
    const DyadTrack& t = scene.layers.braces.dyad_tracks[0];
    ASSERT_TRUE(t.active);
    const float target = t.target_brightness;
    // With a 0.12 s attack, one 0.05 s step covers 1 − e^(−0.417) ≈ 0.341 of the way from 0 to the
    // target.
    EXPECT_NEAR(t.brightness, target * (1.0f - std::exp(-0.05f / 0.12f)), 1e-6f);  // attack
    EXPECT_EQ(out.braces.count, 1u);

    // A repeated item changes no target.
    scene.layers.braces.dyad_tracks[0].target_brightness = 0.3f;
    update_interval_braces(scene.params, frame_over(store, 0.05f), scene.heard.helix, scene.layers.exposure.exposure, scene.layers.braces, out.braces);
    EXPECT_EQ(scene.layers.braces.dyad_tracks[0].target_brightness, 0.3f);

    // An emptied ring fades every track and forgets the item.
    ProductHistories empty;
    update_interval_braces(scene.params, frame_over(empty, 0.05f), scene.heard.helix, scene.layers.exposure.exposure, scene.layers.braces, out.braces);
    EXPECT_FALSE(scene.layers.braces.last_dissonance_sample_index.has_value());
    EXPECT_EQ(scene.layers.braces.dyad_tracks[0].target_brightness, 0.0f);
    // ... and a track below 0.001 with a zero target ends.
    for (int i = 0; i < 200; ++i) {
        update_interval_braces(scene.params, frame_over(empty, 0.05f), scene.heard.helix, scene.layers.exposure.exposure, scene.layers.braces, out.braces);
    }
    EXPECT_FALSE(scene.layers.braces.dyad_tracks[0].active);
    EXPECT_EQ(out.braces.count, 0u);
}

// Arc strength 0 leaves tracking running but writes no brace, and the first output slot stays
// zeroed.
TEST(IntervalBraces, ArcStrengthZeroDrawsNothingYetTracksLive) {
    Chroma2Scene scene = scene_with_loud_helix();
    scene.params.arc_strength = 0.0f;
    ProductHistories store;
    store.ring<P::DissonanceStereo>() = ring_of<DissonanceRecord>({item(ear_pairs({pair(440.0f, 466.16f, 1.0f)}))});
    PerceptOutputs out;
    update_interval_braces(scene.params, frame_over(store, 0.05f), scene.heard.helix, scene.layers.exposure.exposure, scene.layers.braces, out.braces);
    EXPECT_TRUE(scene.layers.braces.dyad_tracks[0].active);
    EXPECT_GT(scene.layers.braces.dyad_tracks[0].brightness, 0.0f);
    EXPECT_EQ(out.braces.count, 0u);
    EXPECT_EQ(out.braces.dyads[0], UniformVec4{});
}

// Expected z is 1 − 0.24 × fade. Fade is 1 at 2 Hz and falls linearly from 1 at 9.504 Hz to 0 at
// 13.2 Hz. At 12 Hz, fade = 1 − 2.496 / 3.696 ≈ 0.325, so z ≈ 0.922.
TEST(IntervalBraces, BeatDimsTheBraceUnlessTooFastToRender) {
    // A track at full brightness and tension with its beat at phase 0 (deepest dimming).
    const struct {
        float beat_hz;
        float fade;
    } cases[] = {{2.0f, 1.0f}, {12.0f, 1.0f - (12.0f - 9.504f) / (13.2f - 9.504f)}, {13.2f, 0.0f}};
    for (const auto& c : cases) {
        Chroma2Scene scene;
        DyadTrack& t = scene.layers.braces.dyad_tracks[3];
        t.active = true;
        t.brightness = t.target_brightness = 1.0f;
        t.tension = t.target_tension = 1.0f;
        t.beat_hz = t.target_beat_hz = c.beat_hz;
        t.position_low = t.target_position_low = 100.0f;
        t.position_high = t.target_position_high = 110.0f;
        ProductHistories store;
        PerceptOutputs out;
        update_interval_braces(scene.params, frozen(frame_over(store)), scene.heard.helix, scene.layers.exposure.exposure, scene.layers.braces, out.braces);  // dt 0: the phase stays 0
        ASSERT_EQ(out.braces.count, 1u);
        EXPECT_NEAR(out.braces.dyads[0].z, 1.0f - 0.24f * c.fade, 1e-5f) << c.beat_hz;
        EXPECT_EQ(out.braces.dyads[0].w, 1.0f);
    }
}

}  // namespace
}  // namespace corvanite
