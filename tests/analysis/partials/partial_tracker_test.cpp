/*
 * Drives a PartialTracker at 48 kHz with hand-made spectral peaks and checks its track list after
 * each update. The tests cover which peaks start tracks, how wide a track's matching window is,
 * how a peak goes to the nearer track, how misses decay and then remove tracks, how a full list
 * replaces its weakest track, and that ids are never reused. Tracks are read back through tracks()
 * in stored order, which the tests expect to rise in frequency. The last test uses the
 * AllocationWatch from the support header to require that steady updates make no heap allocation.
 */
#include "analysis/partials/partial_tracker.hpp"
#include "support/counting_new.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite {
namespace {

constexpr float kRate = 48000.0f;

// Builds a peak whose exact and interpolated frequencies agree. The bin is the index an 8192-point
// spectrum would give at kRate, so 200 Hz gives 200 * 8192 / 48000 = 34.13, truncated to 34.
// Confidence defaults to 0.9, above the 0.5 a birth needs.
SpectralPeak peak(float frequency_hz, float amplitude, float confidence = 0.9f) {
    SpectralPeak p;
    p.frequency_hz = frequency_hz;
    p.interpolated_hz = frequency_hz;
    p.bin = static_cast<std::uint32_t>(frequency_hz * 8192.0f / kRate);
    p.amplitude = amplitude;
    p.confidence = confidence;
    return p;
}

std::vector<float> frequencies(const PartialTracker& tracker) {
    std::vector<float> out;
    for (const auto& t : tracker.tracks()) out.push_back(t.frequency_hz);
    return out;
}

TEST(PartialTracker, BirthsAboveThresholdOnly) {
    PartialTracker tracker(kRate);
    // 11.71875 Hz equals two bins of an 8192-point spectrum at 48 kHz, that is 2 * 48000 / 8192.
    EXPECT_FLOAT_EQ(tracker.min_half_width_hz(), 11.71875f);
    // The 0.005 peak starts no track while the 0.5 peak does. Ids follow peak order from 0, and a
    // new track has age 0.
    const std::vector<SpectralPeak> peaks{peak(200.0f, 1.0f), peak(300.0f, 0.5f), peak(400.0f, 0.005f)};
    tracker.update(peaks);
    ASSERT_EQ(tracker.tracks().size(), 2u);
    EXPECT_EQ(tracker.tracks()[0].id, 0u);
    EXPECT_EQ(tracker.tracks()[0].frequency_hz, 200.0f);
    EXPECT_EQ(tracker.tracks()[1].id, 1u);
    EXPECT_EQ(tracker.tracks()[1].amplitude, 0.5f);
    EXPECT_EQ(tracker.tracks()[1].age, 0u);
    // next_id counts the ids handed out, so the refused peak took none.
    EXPECT_EQ(tracker.next_id(), 2u);
}

TEST(PartialTracker, LowConfidencePeaksStartNothing) {
    PartialTracker tracker(kRate);
    // 0.49 starts nothing and 0.5 does, so the confidence needed for a birth is 0.5 with the bound
    // included.
    const std::vector<SpectralPeak> peaks{peak(200.0f, 1.0f, 0.49f), peak(300.0f, 1.0f, 0.5f)};
    tracker.update(peaks);
    EXPECT_EQ(frequencies(tracker), std::vector<float>{300.0f});
}

TEST(PartialTracker, WindowEdgesAreInside) {
    for (const int side : {-1, 1}) {
        PartialTracker tracker(kRate);
        const std::vector<SpectralPeak> birth{peak(1000.0f, 1.0f)};
        tracker.update(birth);
        // The half-width of the window is a quarter tone of the track's frequency, but never less
        // than the minimum.
        const float w = std::max(kQuarterToneRatio * 1000.0f, tracker.min_half_width_hz());
        const float edge = side < 0 ? 1000.0f - w : 1000.0f + w;
        // A low-confidence peak cannot start a track, so a surviving match is the only way.
        const std::vector<SpectralPeak> next{peak(edge, 0.8f, 0.1f)};
        tracker.update(next);
        ASSERT_EQ(tracker.tracks().size(), 1u);
        EXPECT_EQ(tracker.tracks()[0].frequency_hz, edge);
        // A match clears missed and takes the peak's frequency, and it still adds one to age.
        EXPECT_EQ(tracker.tracks()[0].missed, 0u);
        EXPECT_EQ(tracker.tracks()[0].age, 1u);

        // Just beyond the edge the peak is outside the window.
        PartialTracker other(kRate);
        other.update(birth);
        // nextafter moves one float step further from 1000 Hz, on the same side.
        const std::vector<SpectralPeak> beyond{peak(std::nextafter(edge, side * 1e9f), 0.8f, 0.1f)};
        other.update(beyond);
        EXPECT_EQ(other.tracks()[0].missed, 1u);
    }
}

TEST(PartialTracker, PeakCloserToNextTrackIsLeftForIt) {
    PartialTracker tracker(kRate);
    tracker.update(std::vector<SpectralPeak>{peak(400.0f, 1.0f), peak(410.0f, 1.0f)});
    ASSERT_EQ(tracker.tracks().size(), 2u);
    // 406 Hz is 6 Hz from the 400 Hz track and 4 Hz from the 410 Hz one. Both windows hold it, but
    // it goes to the nearer track and the lower one misses.
    tracker.update(std::vector<SpectralPeak>{peak(406.0f, 1.0f, 0.1f)});
    EXPECT_EQ(tracker.tracks()[0].id, 0u);
    EXPECT_EQ(tracker.tracks()[0].missed, 1u);
    EXPECT_EQ(tracker.tracks()[0].frequency_hz, 400.0f);
    EXPECT_EQ(tracker.tracks()[1].id, 1u);
    EXPECT_EQ(tracker.tracks()[1].missed, 0u);
    EXPECT_EQ(tracker.tracks()[1].frequency_hz, 406.0f);

    // With another peak below 406 Hz inside its window, the lower track takes that one.
    PartialTracker second(kRate);
    second.update(std::vector<SpectralPeak>{peak(400.0f, 1.0f), peak(410.0f, 1.0f)});
    // 392 Hz is 8 Hz below 400, inside the 11.72 Hz minimum half-width, so each track gets a peak
    // of its own.
    second.update(std::vector<SpectralPeak>{peak(392.0f, 1.0f, 0.1f), peak(406.0f, 1.0f, 0.1f)});
    EXPECT_EQ(second.tracks()[0].frequency_hz, 392.0f);
    EXPECT_EQ(second.tracks()[1].frequency_hz, 406.0f);
}

TEST(PartialTracker, MissesHalveAmplitudeAndFourthRemoves) {
    PartialTracker tracker(kRate);
    tracker.update(std::vector<SpectralPeak>{peak(500.0f, 0.8f)});
    // Each miss adds one to both missed and age, and it halves the amplitude.
    for (int miss = 1; miss <= 3; ++miss) {
        tracker.update({});
        ASSERT_EQ(tracker.tracks().size(), 1u);
        EXPECT_EQ(tracker.tracks()[0].missed, static_cast<std::uint32_t>(miss));
        EXPECT_EQ(tracker.tracks()[0].age, static_cast<std::uint32_t>(miss));
    }
    // Three halvings give 0.8 * 0.5^3 = 0.1.
    EXPECT_EQ(tracker.tracks()[0].amplitude, 0.8f * 0.125f);
    // The fourth miss in a row removes the track.
    tracker.update({});
    EXPECT_TRUE(tracker.tracks().empty());
}

TEST(PartialTracker, FullTrackerReplacesOnlyWeakerTracks) {
    PartialTracker tracker(kRate);
    std::vector<SpectralPeak> peaks;
    // These 64 peaks, from 150 Hz to 6450 Hz, fill the tracker.
    for (int i = 0; i < 64; ++i) {
        // 100 Hz apart; the weakest is the track at 150 Hz.
        peaks.push_back(peak(150.0f + 100.0f * static_cast<float>(i), i == 0 ? 0.2f : 0.5f));
    }
    tracker.update(peaks);
    ASSERT_EQ(tracker.tracks().size(), 64u);

    // A 65th candidate as weak as the weakest track neither replaces it nor takes an id, so
    // next_id stays at 64.
    std::vector<SpectralPeak> equal = peaks;
    equal.push_back(peak(7000.0f, 0.2f));
    tracker.update(equal);
    EXPECT_EQ(tracker.tracks().size(), 64u);
    EXPECT_EQ(tracker.tracks()[0].frequency_hz, 150.0f);
    EXPECT_EQ(tracker.next_id(), 64u);

    // At 0.3 it beats the 0.2 track at 150 Hz, which is dropped. The newcomer gets id 64 and sits
    // last because 7000 Hz is above all the others.
    std::vector<SpectralPeak> stronger = peaks;
    stronger.push_back(peak(7000.0f, 0.3f));
    tracker.update(stronger);
    ASSERT_EQ(tracker.tracks().size(), 64u);
    EXPECT_EQ(tracker.tracks()[0].frequency_hz, 250.0f);
    EXPECT_EQ(tracker.tracks().back().frequency_hz, 7000.0f);
    EXPECT_EQ(tracker.tracks().back().id, 64u);
    // After the replacement the list still rises in frequency.
    for (std::size_t k = 1; k < tracker.tracks().size(); ++k) {
        EXPECT_LT(tracker.tracks()[k - 1].frequency_hz, tracker.tracks()[k].frequency_hz);
    }
}

TEST(PartialTracker, InvalidPeaksAreIgnored) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each bad peak is refused both as a birth and as a match: confidence one float above 1,
    // negative amplitude, NaN frequency, infinite amplitude, NaN confidence and zero frequency.
    for (const SpectralPeak& bad : {peak(440.0f, 1.0f, 1.0000001f), peak(440.0f, -0.5f), peak(nan, 1.0f),
                                    peak(440.0f, inf), peak(440.0f, 1.0f, nan), peak(0.0f, 1.0f)}) {
        PartialTracker tracker(kRate);
        tracker.update(std::vector<SpectralPeak>{bad});
        EXPECT_TRUE(tracker.tracks().empty());
        tracker.update(std::vector<SpectralPeak>{peak(440.0f, 1.0f)});
        ASSERT_EQ(tracker.tracks().size(), 1u);
        tracker.update(std::vector<SpectralPeak>{bad});
        // The track saw no valid peak, so it counts a miss.
        EXPECT_EQ(tracker.tracks()[0].missed, 1u);
    }
    // Negative zero counts as an amplitude of zero; with a floor of 0.001 it starts nothing
    // but it can keep a track alive.
    PartialTracker tracker(kRate);
    tracker.update(std::vector<SpectralPeak>{peak(440.0f, 1.0f)});
    tracker.update(std::vector<SpectralPeak>{peak(441.0f, -0.0f)});
    EXPECT_EQ(tracker.tracks()[0].missed, 0u);
}

// A partial keeps its identity while it glides an octave, next to a steady one.
TEST(PartialTracker, GlidingPartialKeepsItsId) {
    PartialTracker tracker(kRate);
    // 48000 / 512 = 93.75 hops per second, so 187 hops cover two seconds.
    const double hops_per_second = kRate / 512.0;
    const int hops = static_cast<int>(2.0 * hops_per_second);
    std::uint64_t glide_id = 0;
    for (int h = 0; h < hops; ++h) {
        // The frequency doubles every 187.5 hops, a rise of about 1.6 Hz per hop at 440 Hz and
        // well inside the window. It stays below 880 Hz, so the glide keeps index 0 below the 2000
        // Hz track.
        const float glide_hz = static_cast<float>(440.0 * std::exp2(h / (2.0 * hops_per_second)));
        tracker.update(std::vector<SpectralPeak>{peak(glide_hz, 1.0f), peak(2000.0f, 0.5f)});
        ASSERT_EQ(tracker.tracks().size(), 2u);
        if (h == 0) glide_id = tracker.tracks()[0].id;
        EXPECT_EQ(tracker.tracks()[0].id, glide_id);
        EXPECT_EQ(tracker.tracks()[0].frequency_hz, glide_hz);
        EXPECT_EQ(tracker.tracks()[0].age, static_cast<std::uint32_t>(h));
    }
    // No hop started a new track, so only the first two ids were used.
    EXPECT_EQ(tracker.next_id(), 2u);
}

TEST(PartialTracker, IdsAreNeverReused) {
    PartialTracker tracker(kRate);
    for (int round = 0; round < 3; ++round) {
        tracker.update(std::vector<SpectralPeak>{peak(300.0f, 1.0f)});
        EXPECT_EQ(tracker.tracks()[0].id, static_cast<std::uint64_t>(round));
        // Four empty updates remove the track, and the next round's birth gets a fresh id.
        for (int miss = 0; miss < 4; ++miss) tracker.update({});
        EXPECT_TRUE(tracker.tracks().empty());
    }
}

TEST(PartialTracker, ItemsCarryCoasting) {
    PartialTracker tracker(kRate);
    tracker.update(std::vector<SpectralPeak>{peak(300.0f, 1.0f)});
    // A matched track is not coasting.
    EXPECT_FALSE(to_item(tracker.tracks()[0]).coasting);
    tracker.update({});
    // After one miss the item reports coasting, with the halved amplitude 0.5 and age 1.
    const auto item = to_item(tracker.tracks()[0]);
    EXPECT_TRUE(item.coasting);
    EXPECT_EQ(item.amplitude, 0.5f);
    EXPECT_EQ(item.age, 1u);
}

TEST(PartialTracker, SteadyUpdatesDoNotAllocate) {
    PartialTracker tracker(kRate);
    std::vector<SpectralPeak> peaks;
    // 1500 peaks, 3.3 Hz apart from 50 Hz, with amplitudes from 0.01 to 16.01 that repeat every 17
    // peaks. That is far more peaks than the tracker keeps.
    for (int i = 0; i < 1500; ++i) peaks.push_back(peak(50.0f + 3.3f * static_cast<float>(i), 0.01f + static_cast<float>(i % 17)));
    tracker.update(peaks);
    // The watch starts after the first update, so only the 200 later updates must make no
    // allocation.
    testing::AllocationWatch watch;
    for (int h = 0; h < 200; ++h) {
        // Frequencies drift up and down by 0.2 % per hop.
        for (auto& p : peaks) p.frequency_hz *= (h % 2 == 0) ? 1.002f : 0.998f;
        // Every fifth hop, starting with hop 0, feeds no peaks, so tracks miss as well as match.
        tracker.update(h % 5 == 0 ? std::span<const SpectralPeak>{} : std::span<const SpectralPeak>(peaks));
    }
    EXPECT_EQ(watch.count(), 0u);
}

}  // namespace
}  // namespace corvanite
