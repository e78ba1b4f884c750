/*
 * Tests VibratoAnalyzer. On each update it takes the hop's list of PartialTrackItem entries, keeps
 * a 256-entry log2 pitch history for each listed track, follows one chosen track and returns a
 * VibratoEstimate for it. `run_single` feeds one track whose pitch follows a cents function
 * sampled at the hop rate. The tests cover rate, depth and drift on synthetic vibrato, the rules
 * for choosing and switching the followed track, how histories follow the list and wrap, and that
 * steady updates allocate nothing.
 */
#include "analysis/vibrato/vibrato_analyzer.hpp"
#include "support/counting_new.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite {
namespace {

constexpr float kRate = 48000.0f;
// 48000 / 512 gives 93.75 updates per second, the frame rate checked below.
constexpr std::uint64_t kHop = 512;

// One tracked partial whose pitch follows cents(t) around a base frequency.
PartialTrackItem item(std::uint64_t id, float frequency_hz, float amplitude, std::uint32_t age, bool coasting = false) {
    // The aggregate is filled by position, so the argument order must match PartialTrackItem's
    // fields.
    return PartialTrackItem{id, frequency_hz, amplitude, age, coasting};
}

template <typename CentsFn>
VibratoEstimate run_single(VibratoAnalyzer& analyzer, float base_hz, int updates, CentsFn cents_at) {
    VibratoEstimate estimate;
    const double frame_rate = kRate / static_cast<double>(kHop);
    for (int u = 0; u < updates; ++u) {
        // Update u falls at u / 93.75 s; 256 updates span about 2.73 s.
        const double t = u / frame_rate;
        // Cents become frequency as base * 2^(cents/1200): +50 cents on 440 Hz is about 452.9 Hz.
        const float f = static_cast<float>(base_hz * std::exp2(cents_at(t) / 1200.0));
        // The id stays 7 so every update extends one history, and the age starts at 100 so the
        // track is old enough to be chosen.
        const PartialTrackItem track = item(7, f, 1.0f, static_cast<std::uint32_t>(100 + u));
        estimate = analyzer.update(std::span(&track, 1));
    }
    return estimate;
}

TEST(VibratoAnalyzer, FrameRateAndBandAt48k) {
    VibratoAnalyzer analyzer(kRate, kHop);
    EXPECT_FLOAT_EQ(analyzer.frame_rate(), 93.75f);
}

TEST(VibratoAnalyzer, FiveHzFiftyCentsOscillation) {
    VibratoAnalyzer analyzer(kRate, kHop);
    const auto estimate = run_single(analyzer, 440.0f, 256, [](double t) {
        return 50.0 * std::sin(2.0 * std::numbers::pi * 5.0 * t);
    });
    ASSERT_TRUE(estimate.track.has_value());
    EXPECT_EQ(*estimate.track, 7u);
    EXPECT_NEAR(estimate.rate_hz, 5.0f, 0.1f);
    EXPECT_NEAR(estimate.depth_cents, 50.0f, 2.5f);
    EXPECT_NEAR(estimate.drift_cents_per_s, 0.0f, 5.0f);
    EXPECT_GT(estimate.confidence, 0.8f);
    EXPECT_LE(estimate.confidence, 1.0f);
}

// A 6 Hz vibrato: the rate stays near 6 Hz and the depth grows with the modulation.
TEST(VibratoAnalyzer, SixHzVibratoDepthGrowsWithModulation) {
    float previous_depth = 0.0f;
    for (const double cents : {5.0, 15.0, 30.0, 60.0, 120.0}) {
        // A fresh analyser for each depth keeps histories from carrying over between runs.
        VibratoAnalyzer analyzer(kRate, kHop);
        const auto estimate = run_single(analyzer, 330.0f, 300, [cents](double t) {
            return cents * std::sin(2.0 * std::numbers::pi * 6.0 * t);
        });
        SCOPED_TRACE(cents);
        EXPECT_NEAR(estimate.rate_hz, 6.0f, 0.15f);
        // The depth must be within 6% of the applied modulation and must rise with each step.
        EXPECT_NEAR(estimate.depth_cents, cents, 0.06 * cents);
        EXPECT_GT(estimate.depth_cents, previous_depth);
        previous_depth = estimate.depth_cents;
    }
}

TEST(VibratoAnalyzer, LinearSweepGivesDriftAndNoRate) {
    VibratoAnalyzer analyzer(kRate, kHop);
    // A rise of 100 cents per second must read as drift of about 100 cents/s, with no rate, since
    // nothing oscillates.
    const auto estimate = run_single(analyzer, 440.0f, 256, [](double t) { return 100.0 * t; });
    EXPECT_NEAR(estimate.drift_cents_per_s, 100.0f, 0.5f);
    EXPECT_EQ(estimate.rate_hz, 0.0f);
}

TEST(VibratoAnalyzer, SteadyToneHasNoRate) {
    VibratoAnalyzer analyzer(kRate, kHop);
    const auto estimate = run_single(analyzer, 440.0f, 256, [](double) { return 0.0; });
    EXPECT_EQ(estimate.rate_hz, 0.0f);
    EXPECT_EQ(estimate.depth_cents, 0.0f);
    EXPECT_EQ(estimate.drift_cents_per_s, 0.0f);
}

// The frequency wobbles between 440 and 444 Hz, so a zero drift before the 64th entry shows the
// estimate is held back, not flat.
TEST(VibratoAnalyzer, ShortHistoryNamesTrackOnly) {
    VibratoAnalyzer analyzer(kRate, kHop);
    // Chosen from its first update (age 30), the estimate stays bare until the 64th entry.
    for (int u = 0; u < 63; ++u) {
        const auto track = item(3, 440.0f + static_cast<float>(u % 5), 1.0f, 30);
        const auto estimate = analyzer.update(std::span(&track, 1));
        ASSERT_TRUE(estimate.track.has_value());
        EXPECT_EQ(estimate.frequency_hz, track.frequency_hz);
        EXPECT_EQ(estimate.rate_hz, 0.0f);
        EXPECT_EQ(estimate.depth_cents, 0.0f);
        EXPECT_EQ(estimate.drift_cents_per_s, 0.0f);
        EXPECT_EQ(estimate.confidence, 0.0f);
    }
    const auto track = item(3, 445.0f, 1.0f, 30);
    const auto estimate = analyzer.update(std::span(&track, 1));
    EXPECT_NE(estimate.drift_cents_per_s, 0.0f);
}

// Age 23 is too young, and a coasting track at age 50 is excluded; both give the default estimate
// and leave nothing followed.
TEST(VibratoAnalyzer, YoungOrCoastingTracksAreNeverChosen) {
    VibratoAnalyzer analyzer(kRate, kHop);
    const PartialTrackItem young = item(1, 440.0f, 1.0f, 23);
    EXPECT_EQ(analyzer.update(std::span(&young, 1)), VibratoEstimate{});
    const PartialTrackItem coasting = item(2, 440.0f, 1.0f, 50, true);
    EXPECT_EQ(analyzer.update(std::span(&coasting, 1)), VibratoEstimate{});
    EXPECT_FALSE(analyzer.followed().has_value());
}

TEST(VibratoAnalyzer, FollowedTrackKeptUntilStrongestDoubles) {
    VibratoAnalyzer analyzer(kRate, kHop);
    std::vector<PartialTrackItem> tracks{item(1, 300.0f, 0.4f, 30), item(2, 500.0f, 0.1f, 30)};
    analyzer.update(tracks);
    EXPECT_EQ(analyzer.followed(), 1u);
    tracks[1].amplitude = 0.8f;
    EXPECT_EQ(analyzer.update(tracks).track, 1u);
    tracks[1].amplitude = 0.8000001f;
    EXPECT_EQ(analyzer.update(tracks).track, 2u);
}

// Among equally strong tracks, the later one in the list is chosen.
TEST(VibratoAnalyzer, EqualStrengthLastListedWins) {
    VibratoAnalyzer analyzer(kRate, kHop);
    const std::vector<PartialTrackItem> tracks{item(4, 300.0f, 0.5f, 30), item(9, 600.0f, 0.5f, 30)};
    EXPECT_EQ(analyzer.update(tracks).track, 9u);
}

TEST(VibratoAnalyzer, HistoriesFollowTheListedTracks) {
    VibratoAnalyzer analyzer(kRate, kHop);
    // Age 0 keeps these tracks from being chosen, but their histories are still recorded, in list
    // order.
    std::vector<PartialTrackItem> tracks{item(1, 300.0f, 1.0f, 0), item(2, 500.0f, 1.0f, 0)};
    analyzer.update(tracks);
    ASSERT_EQ(analyzer.histories().size(), 2u);
    EXPECT_FLOAT_EQ(analyzer.histories()[0].pitch_log2[0], std::log2(300.0f));
    tracks.erase(tracks.begin());
    tracks.push_back(item(3, 0.5f, 1.0f, 0));
    // Track 1's history is dropped and track 3's is added, so track 2's history moves to index 0
    // and holds two entries.
    analyzer.update(tracks);
    ASSERT_EQ(analyzer.histories().size(), 2u);
    EXPECT_EQ(analyzer.histories()[0].track_id, 2u);
    EXPECT_EQ(analyzer.histories()[0].filled, 2u);
    EXPECT_EQ(analyzer.histories()[0].write_pos, 2u);
    EXPECT_EQ(analyzer.histories()[1].track_id, 3u);
    EXPECT_EQ(analyzer.histories()[1].pitch_log2[0], 0.0f);  // frequencies below 1 Hz count as 1 Hz
    // An empty list removes everything and clears the followed track.
    EXPECT_EQ(analyzer.update({}), VibratoEstimate{});
    EXPECT_TRUE(analyzer.histories().empty());
    EXPECT_FALSE(analyzer.followed().has_value());
}

// After 300 updates, filled stays at 256 and write_pos is 300 % 256 = 44; the newest entry sits at
// (44 + 255) % 256 = 43 and holds log2(100 + 299).
TEST(VibratoAnalyzer, HistoryRingWrapsAfter256Entries) {
    VibratoAnalyzer analyzer(kRate, kHop);
    for (int u = 0; u < 300; ++u) {
        const auto track = item(5, 100.0f + static_cast<float>(u), 1.0f, 0);
        analyzer.update(std::span(&track, 1));
    }
    const auto& history = analyzer.histories()[0];
    EXPECT_EQ(history.filled, 256u);
    EXPECT_EQ(history.write_pos, 300u % 256u);
    EXPECT_FLOAT_EQ(history.pitch_log2[(history.write_pos + 255) % 256], std::log2(399.0f));
}

TEST(VibratoAnalyzer, SteadyUpdatesDoNotAllocate) {
    VibratoAnalyzer analyzer(kRate, kHop);
    std::vector<PartialTrackItem> tracks;
    // 64 tracks are recorded by one update before the watch starts, so their histories already
    // exist.
    for (std::uint64_t id = 0; id < 64; ++id) {
        tracks.push_back(item(id, 100.0f + 30.0f * static_cast<float>(id), 1.0f / static_cast<float>(id + 1), 40));
    }
    analyzer.update(tracks);
    testing::AllocationWatch watch;
    // Each hop the frequencies move by ±0.1% and one id changes by 1000, so one history is dropped
    // and one added; a zero count means that swap reuses storage.
    for (int u = 0; u < 300; ++u) {
        for (auto& track : tracks) {
            track.frequency_hz *= (u % 2 == 0) ? 1.001f : 0.999f;
        }
        // One track leaves and a new one appears every hop.
        tracks[static_cast<std::size_t>(u) % 64].id += 1000;
        analyzer.update(tracks);
    }
    EXPECT_EQ(watch.count(), 0u);
}

}  // namespace
}  // namespace corvanite
