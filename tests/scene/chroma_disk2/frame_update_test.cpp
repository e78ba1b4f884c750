/*
 * Tests the chroma_disk2 frame update stage by stage. advance_frame_clock picks the store and the
 * clamped time step, reset_on_new_run clears scene state when the run changes, and take_newest_cqt
 * decides whether a new constant-Q item arrived and how many hops it spans. pack_frame writes the
 * uniforms and diagnostics. step runs the whole compute_frame path, while other tests call the
 * stages in order themselves; they reseed state between reset_on_new_run and take_newest_cqt
 * because the first frame's reset zeroes it.
 */
#include "scene/chroma_disk2/frame_update.hpp"
#include "scene/chroma_disk2/percept_layers.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/device.hpp"
#include "scene/scene_views.hpp"

namespace corvanite {
namespace {

using P = AnalysisProduct;

// A store with one constant-Q item (both ears `value` in every bin) at `sample_index`.
std::shared_ptr<const ProductHistories> cqt_store(std::uint64_t sample_index, float value = 0.0f,
                                                  std::uint64_t hop = 512, std::uint64_t generation = 1,
                                                  std::uint8_t tag = 1) {
    ProductHistories store;
    store.analysis_generation = generation;
    store.sample_rate_hz = 48000.0f;
    store.presentation = tag;
    store.ring<P::CqtMagnitudeStereo>() = HistoryRing<HistoryEntry>(1);
    auto bins = std::make_shared<const std::vector<float>>(kHelixBins, value);
    store.ring<P::CqtMagnitudeStereo>().push_bounded(HistoryEntry{bins, bins, sample_index, hop, 48000.0f});
    return std::make_shared<const ProductHistories>(std::move(store));
}

std::shared_ptr<const ProductHistories> empty_store(std::uint64_t generation = 1) {
    ProductHistories store;
    store.analysis_generation = generation;
    store.sample_rate_hz = 48000.0f;
    store.presentation = 1;
    return std::make_shared<const ProductHistories>(std::move(store));
}

SceneFrame frame(float delta_time, float fps = 60.0f) {
    SceneFrame f;
    f.delta_time = delta_time;
    f.smoothed_fps = fps;
    return f;
}

// One frame of the update without its uploads.
FrameState step(Chroma2Scene& scene, const std::shared_ptr<const ProductHistories>& store, float dt = 0.01f) {
    SceneUniforms staging;
    return compute_frame(scene, frame(dt), store, staging);
}

// The context's last member is left empty. Despite a 0.5 s frame and a lit store, the clock, the
// seen generation and the helix all keep their defaults.
TEST(FrameUpdate, WithoutGpuPartNothingMoves) {
    Chroma2Scene scene;
    gpu::Device device;
    gpu::Queue queue;
    SceneViews views;
    views.histories = cqt_store(512, 1.0f);
    const SceneFrame f = frame(0.5f);
    scene.update(SceneUpdateContext{f, views, device, queue, {}});
    EXPECT_EQ(scene.local_clock, 0.0f);
    EXPECT_FALSE(scene.seen_run.seen_generation.has_value());
    EXPECT_EQ(scene.heard.helix[0], 0.0f);
}

// The step is delta_time clamped to 0..1 s, and NaN is read as 0. A smoothed fps of 0 is reported
// as 1.
TEST(FrameUpdate, ClockStepIsTheDeltaTimeLimitedToZeroToOneSecond) {
    struct Case {
        float delta_time, clock;
    };
    const Case cases[] = {{0.016f, 0.016f}, {-0.5f, 0.0f}, {5.0f, 1.0f}, {std::nanf(""), 0.0f}};
    for (const Case& c : cases) {
        Chroma2Scene scene;
        const FrameState s = advance_frame_clock(scene, frame(c.delta_time), empty_store());
        EXPECT_FLOAT_EQ(scene.local_clock, c.clock) << c.delta_time;
        EXPECT_TRUE(s.live);
    }
    Chroma2Scene scene;
    EXPECT_EQ(advance_frame_clock(scene, frame(0.01f, 0.0f), empty_store()).fps, 1.0f);
}

// 160 steps must sum to one second within 1e-6, even at 2.59e6 s. A float clock could not meet
// this, because float spacing at that size is 0.25 s.
TEST(FrameUpdate, ClockKeepsItsStepsAfterDaysOfRunning) {
    // 160 frames of 1/160 s make one second, after 40 hours as after 30 days.
    for (const double start : {40.0 * 3600.0, 30.0 * 86400.0}) {
        Chroma2Scene scene;
        scene.local_clock = start;
        for (int i = 0; i < 160; ++i) {
            advance_frame_clock(scene, frame(1.0f / 160.0f, 160.0f), empty_store());
        }
        EXPECT_NEAR(scene.local_clock - start, 1.0, 1e-6) << start;
    }
}

TEST(FrameUpdate, FreezeKeepsTheClockAndUnfreezeStartsAfresh) {
    Chroma2Scene scene;
    const auto live = cqt_store(512, 1.0f);
    step(scene, live, 0.5f);  // the first frame resets (a new rate), clock included
    step(scene, live, 0.25f);
    ASSERT_GT(scene.heard.helix[10], 0.0f);
    ASSERT_FLOAT_EQ(scene.local_clock, 0.25f);
    scene.layers.blooms.onset_bloom_events[2].active = true;

    scene.freeze.freeze_analysis = true;
    // The first frozen frame captures this store as the snapshot. dt becomes 0, the clock holds at
    // 0.25, the capture rate records 60 fps, and the helix takes the item's 0.5 without easing.
    FrameState frozen = step(scene, cqt_store(1024, 0.5f), 0.5f);
    EXPECT_FALSE(frozen.live);
    EXPECT_EQ(frozen.dt, 0.0f);
    EXPECT_FLOAT_EQ(scene.local_clock, 0.25f);
    EXPECT_FLOAT_EQ(scene.freeze.capture_frame_rate, 60.0f);
    ASSERT_TRUE(scene.freeze.frozen_snapshot);
    EXPECT_FLOAT_EQ(scene.heard.helix[10], 0.5f);  // frozen: the helix is the retained value itself

    // Later frozen frames read the snapshot, at the capture-time rate, whatever the views hold.
    const FrameState again = advance_frame_clock(scene, frame(0.1f, 144.0f), cqt_store(4096, 3.0f));
    EXPECT_EQ(again.store, scene.freeze.frozen_snapshot);
    EXPECT_FLOAT_EQ(again.fps, 60.0f);

    scene.freeze.freeze_analysis = false;
    const FrameState back = advance_frame_clock(scene, frame(0.02f), live);
    EXPECT_TRUE(back.live);
    EXPECT_FALSE(scene.freeze.frozen_snapshot);
    EXPECT_FLOAT_EQ(scene.local_clock, 0.02f);  // reset to 0, then this frame's dt
    EXPECT_EQ(scene.heard.helix[10], 0.0f);
    EXPECT_FALSE(scene.layers.blooms.onset_bloom_events[2].active);
    EXPECT_FALSE(scene.seen_run.seen_generation.has_value());
}

// The first frozen frame sees the same item at 512 as the last live frame. It does not count the
// item as new, so the audibility gates keep their value.
TEST(FrameUpdate, FirstFreezeKeepsTheNewestItemMarkerAndRecaptureClearsIt) {
    Chroma2Scene scene;
    step(scene, cqt_store(512, 1.0f));
    ASSERT_EQ(scene.heard.last_cqt_sample_index, 512u);
    const float gate_before = scene.heard.audibility_gate_left[0];

    scene.freeze.freeze_analysis = true;
    FrameState first = step(scene, cqt_store(512, 1.0f));
    EXPECT_FALSE(first.new_cqt_frame);  // the same item: the gates stand still
    EXPECT_EQ(scene.heard.audibility_gate_left[0], gate_before);

    // recapture_pending makes the next frame count the item as new, once, with a single hop. It
    // also clears the flag and forgets the onset layer's sample index.
    scene.freeze.recapture_pending = true;
    scene.layers.onsets.last_onset_sample_index = 7;
    FrameState recaptured = step(scene, cqt_store(512, 1.0f));
    EXPECT_FALSE(scene.freeze.recapture_pending);
    EXPECT_FALSE(scene.layers.onsets.last_onset_sample_index.has_value());
    EXPECT_TRUE(recaptured.new_cqt_frame);  // counts as new once
    EXPECT_EQ(recaptured.hops_advanced, 1u);
    EXPECT_FALSE(step(scene, cqt_store(512, 1.0f)).new_cqt_frame);
}

// For this 0.01 s frame, a repeated item decays the helix by 0.995 and an empty ring by 0.97, but
// only while live; a frozen frame leaves it alone. has_cqt is true only when the ring holds an
// item.
TEST(FrameUpdate, HelixDecaysOnlyWhileLive) {
    struct Case {
        const char* name;
        bool repeat_item;  // else an empty ring
        bool frozen;
        float factor;
    };
    const Case cases[] = {
        {"same item live", true, false, 0.995f},
        {"empty ring live", false, false, 0.97f},
        {"empty ring frozen", false, true, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chroma2Scene scene;
        std::fill(scene.heard.helix.begin(), scene.heard.helix.end(), 0.8f);
        // Marks 512 as already taken, so the repeated item counts as old.
        scene.heard.last_cqt_sample_index = 512;
        scene.freeze.freeze_analysis = c.frozen;
        FrameState state = advance_frame_clock(scene, frame(0.01f), c.repeat_item ? cqt_store(512) : empty_store());
        reset_on_new_run(scene, state);
        std::fill(scene.heard.helix.begin(), scene.heard.helix.end(), 0.8f);  // the first frame's reset zeroes it
        scene.heard.last_cqt_sample_index = 512;
        take_newest_cqt(scene, state);
        EXPECT_FLOAT_EQ(scene.heard.helix[100], 0.8f * c.factor);
        EXPECT_EQ(state.has_cqt, c.repeat_item);
    }
}

// hops_advanced is the index gain divided by the hop, with a minimum of 1. For example, 1536/512
// gives 3, and 488 samples still give 1. An unknown or higher last index also gives 1. A hop of 0
// is read as 1, so 5120 samples give 5120.
TEST(FrameUpdate, HopsAdvancedFollowTheSampleIndex) {
    struct Case {
        std::optional<std::uint64_t> last;
        std::uint64_t index, hop, hops;
    };
    const Case cases[] = {
        {std::nullopt, 4096, 512, 1},
        {512, 2048, 512, 3},
        {512, 1000, 512, 1},  // less than a hop still counts one
        {4096, 512, 512, 1},  // an index below the remembered one: a new frame of one hop
        {0, 5120, 0, 5120},   // a hop of 0 counts as 1
    };
    for (const Case& c : cases) {
        Chroma2Scene scene;
        FrameState state = advance_frame_clock(scene, frame(0.01f), cqt_store(c.index, 0.0f, c.hop));
        reset_on_new_run(scene, state);
        // Set after reset_on_new_run, because this first frame's reset would otherwise clear it.
        scene.heard.last_cqt_sample_index = c.last;
        take_newest_cqt(scene, state);
        EXPECT_TRUE(state.new_cqt_frame);
        EXPECT_EQ(state.hops_advanced, c.hops) << c.index;
        EXPECT_EQ(scene.heard.last_cqt_sample_index, c.index);
    }
}

// A fresh scene's first step is itself a new run. The next steps share generation 3, so the clock
// only gains the 0.01 s step.
TEST(FrameUpdate, NewGenerationOrSampleRateResetsOnce) {
    Chroma2Scene scene;
    step(scene, cqt_store(512, 1.0f, 512, 3));
    step(scene, cqt_store(1024, 1.0f, 512, 3));
    const float clock = scene.local_clock;
    ASSERT_GT(scene.heard.helix[5], 0.0f);
    step(scene, cqt_store(1536, 1.0f, 512, 3));
    EXPECT_FLOAT_EQ(scene.local_clock, clock + 0.01f);  // same run: no reset

    // Generation 4 starts a new run: the helix, the clock and the last constant-Q index are
    // cleared, and the new generation is remembered.
    FrameState state = advance_frame_clock(scene, frame(0.01f), cqt_store(512, 0.0f, 512, 4));
    reset_on_new_run(scene, state);
    EXPECT_EQ(scene.heard.helix[5], 0.0f);
    EXPECT_EQ(scene.local_clock, 0.0f);
    EXPECT_EQ(scene.seen_run.seen_generation, 4u);
    EXPECT_FALSE(scene.heard.last_cqt_sample_index.has_value());
}

TEST(FrameUpdate, TagByteDecidesWhetherTheRightEarIsRead) {
    struct Case {
        std::uint8_t tag;
        bool two_ears;
    };
    for (const Case& c : {Case{1, true}, Case{0, false}, Case{0xff, false}, Case{7, true}}) {
        Chroma2Scene scene;
        const FrameState s = step(scene, cqt_store(512, 0.0f, 512, 1, c.tag));
        EXPECT_EQ(s.two_ears, c.two_ears) << int(c.tag);
    }
}

// At bin 300 the time constant is 0.12 s, so a 1024-sample hop at 48 kHz gives 1 −
// e^(−0.0213/0.12) ≈ 0.163. STFT positions use a 23.4375 Hz bin width whatever the hop, so 55 Hz
// sits at about 2.35.
TEST(FrameUpdate, TablesRebuildWhenTheHopAloneChanges) {
    Chroma2Scene scene;
    ensure_bin_tables(scene.bin_tables, 48000.0f, 512);
    ASSERT_EQ(scene.bin_tables.gate_coefficients.size(), kHelixBins);
    const float c512 = scene.bin_tables.gate_coefficients[300];
    ensure_bin_tables(scene.bin_tables, 48000.0f, 1024);
    EXPECT_EQ(scene.bin_tables.tables_hop, 1024u);
    EXPECT_NEAR(scene.bin_tables.gate_coefficients[300], 1.0f - std::exp(-(1024.0f / 48000.0f) / 0.12f), 1e-6f);
    EXPECT_NE(scene.bin_tables.gate_coefficients[300], c512);
    EXPECT_NEAR(scene.bin_tables.bin_stft_positions[144], 55.0f / (48000.0f / 2048.0f), 1e-4f);
}

// The tables keep the record's shared band list, and the pointer comparison checks that it is the
// same object. fill_ratio 1 gives full tonality warm-up, and only the left ear carries specific
// tonality.
TEST(FrameUpdate, BandTableIsRebuiltOnlyForANewBandList) {
    Chroma2Scene scene;
    ProductHistories store = *cqt_store(512, 1.0f);
    store.ring<P::TonalityHmsStereo>() = HistoryRing<TonalityHmsRecord>(1);
    TonalityHmsRecord t;
    t.band_centres_hz = std::make_shared<const std::vector<float>>(std::vector<float>{50.0f, 1000.0f, 10000.0f});
    t.left.specific_tonality = std::make_shared<const std::vector<float>>(3, 0.05f);
    t.stamp.fill_ratio = 1.0f;
    store.ring<P::TonalityHmsStereo>().push_bounded(t);
    auto shared = std::make_shared<const ProductHistories>(store);
    FrameState state = step(scene, shared);
    ASSERT_EQ(scene.bin_tables.bin_tonality_bands.size(), kHelixBins);
    EXPECT_EQ(scene.bin_tables.tables_band_list, t.band_centres_hz);
    EXPECT_EQ(scene.bin_tables.bin_tonality_bands[0].band, 0u);  // 27.5 Hz lies below the first band
    // The band list at the half-point everywhere: each bin keeps 0.675 of its magnitude.
    (void)state;
    const HelixDiagnostics d = update_scene_helix(scene, state);
    EXPECT_NEAR(d.tonal_gain_left, 0.675f, 1e-5f);
}

// The bin is lit after step, so only the percept update and pack_frame see it. With exposure 1 and
// disk gain 38, style.z is 38 and style.w is the fold-average drive (1 − e^(−38·0.02))/144.
TEST(FrameUpdate, PackedFrameCarriesTheDiskDriveAndTheDiagnostics) {
    Chroma2Scene scene;
    const FrameState state = step(scene, cqt_store(512, 0.0f));
    scene.heard.helix[36] = 0.02f;
    HelixDiagnostics helix;
    helix.raw_sum = 3.0f;
    PerceptOutputs percepts;
    update_percept_layers(scene.params, percept_frame_of(state), scene.heard.helix, helix, scene.layers, percepts);
    SceneUniforms u;
    pack_frame(scene, state, helix, percepts, u);
    EXPECT_EQ(u.style.z, 38.0f);  // exposure 1 times the disk gain
    EXPECT_NEAR(u.style.w, (1.0f - std::exp(-38.0f * 0.02f)) / 144.0f, 1e-7f);
    EXPECT_EQ(scene.percept_diagnostics.helix.raw_sum, 3.0f);
    EXPECT_EQ(scene.percept_diagnostics.exposure.effective_gain, 38.0f);
    EXPECT_FLOAT_EQ(scene.percept_diagnostics.finals.pitch_rays, 1.0f);
    EXPECT_FLOAT_EQ(scene.percept_diagnostics.onset.bloom_threshold, 1e-6f);
    EXPECT_EQ(scene.percept_diagnostics.vibrato_fade, 1.0f);
}

// Tracks 3 and 9 tie on brightness 0.5, and the later slot (tension 0.9) is picked. Bloom 6 is
// born later but is inactive, so bloom 1 is the newest.
TEST(FrameUpdate, DiagnosticPicksPreferTheLaterSlotOnTies) {
    Chroma2Scene scene;
    const FrameState state = step(scene, cqt_store(512, 0.0f));
    scene.layers.braces.dyad_tracks[3] = DyadTrack{.brightness = 0.5f, .tension = 0.1f, .active = true};
    scene.layers.braces.dyad_tracks[9] = DyadTrack{.brightness = 0.5f, .tension = 0.9f, .active = true};
    scene.layers.blooms.onset_bloom_events[1].active = true;
    scene.layers.blooms.onset_bloom_events[1].birth_time = 2.0f;
    scene.layers.blooms.onset_bloom_events[1].lr_bias = 0.25f;
    scene.layers.blooms.onset_bloom_events[6].birth_time = 3.0f;  // inactive
    SceneUniforms u;
    pack_frame(scene, state, {}, PerceptOutputs{}, u);
    EXPECT_EQ(scene.percept_diagnostics.dominant_brace.tension, 0.9f);
    EXPECT_EQ(scene.percept_diagnostics.newest_bloom.lr_bias, 0.25f);
}

}  // namespace
}  // namespace corvanite
