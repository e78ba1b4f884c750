/*
 * Tests the onset layer over hand-made stores: how the onset envelope triggers blooms with a
 * refractory gap and an adaptive mean-and-deviation threshold, how pulse clarity lowers the sigma
 * of the current, how bloom slots are reused, and how the flux spectrum of the same hop becomes a
 * 144-bin chroma profile with colour and concentration. `onset` and `flux_item` build records for
 * a 512-sample hop at 48 kHz. `scan` runs one live update of the onset layers on a scene's own
 * layer state at a chosen clock time, so repeated scans on one scene share state. The palette and
 * caustic-seed helpers are checked directly.
 */
#include "scene/chroma_disk2/onset_blooms.hpp"

#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include "percept_test_support.hpp"
#include "scene/chroma_disk2/percept_layers.hpp"

namespace corvanite {
namespace {

using P = AnalysisProduct;

using namespace percept_test;

constexpr float kRate = 48000.0f;

// Ear weights are the two envelope values and `mono` is their mean. The fixed centroids (1000 and
// 4000 Hz) and spreads (0.2 and 0.6) let the tests below derive weighted means from the ear values
// alone.
OnsetEnvelopeRecord onset(std::uint64_t sample_index, float left, float right = 0.0f) {
    OnsetEnvelopeRecord r;
    r.sample_index = sample_index;
    r.hop_size = 512;
    r.sample_rate_hz = kRate;
    r.left = left;
    r.right = right;
    r.mono = (left + right) / 2.0f;
    r.left_flux_centroid_hz = 1000.0f;
    r.right_flux_centroid_hz = 4000.0f;
    r.left_flux_spread = 0.2f;
    r.right_flux_spread = 0.6f;
    return r;
}

// A flux item of the hop with energy in the given spectrum bins of an N-point transform.
OnsetFluxSpectrumRecord flux_item(std::uint64_t sample_index, std::size_t n, std::vector<std::size_t> bins) {
    OnsetFluxSpectrumRecord r;
    std::vector<float> left(n / 2, 0.0f);
    for (std::size_t b : bins) {
        left[b] = 1.0f;
    }
    r.left = shared(left);
    r.right = shared(std::vector<float>(n / 2, 0.0f));
    r.stamp = warm_stamp(sample_index);
    r.fft_size = n;
    return r;
}

// Unlike `frame_over`, this defaults to one ear and a clock of 5 s. The outputs are fresh on each
// call, while the layer state lives on in `scene`.
PerceptOutputs scan(Chroma2Scene& scene, const ProductHistories& store, double now = 5.0, bool two_ears = false) {
    PerceptFrame f = frame_over(store, 1.0f / 60.0f, two_ears);
    f.now = now;
    PerceptOutputs out;
    update_onset_layers(scene.params, f, scene.layers.onsets, scene.layers.blooms, scene.layers.current, scene.layers.pulse, out.onsets);
    return out;
}

std::size_t active_blooms(const Chroma2Scene& scene) {
    return static_cast<std::size_t>(
        std::ranges::count_if(scene.layers.blooms.onset_bloom_events, [](const OnsetBloomEvent& b) { return b.active; }));
}

// At 48 kHz, 4800 samples is 0.10 s and 6240 samples is 0.13 s. The first gap falls inside the
// refractory time and gives one bloom; the second lies beyond it and gives two.
TEST(OnsetTrigger, RefractoryTimeOf012Seconds) {
    // Two strong items 0.1 s (4800 samples) or 0.13 s (6240 samples) apart, early on, after
    // 40 hours and after 30 days of running.
    const struct {
        std::uint64_t apart;
        std::size_t blooms;
    } cases[] = {{4800, 1}, {6240, 2}};
    // A float step at 30 days (2.592e6 s) is 0.25 s, larger than either gap, so the bloom count
    // must stay the same at these clock values.
    for (const double now : {5.0, 40.0 * 3600.0, 30.0 * 86400.0}) {
        for (const auto& c : cases) {
            Chroma2Scene scene;
            ProductHistories store;
            store.ring<P::OnsetEnvelopeStereo>() =
                ring_of<OnsetEnvelopeRecord>({onset(10000, 1.0f), onset(10000 + c.apart, 10.0f)});
            const PerceptOutputs out = scan(scene, store, now);
            EXPECT_EQ(active_blooms(scene), c.blooms) << c.apart << " at " << now;
            EXPECT_TRUE(out.onsets.bloom_triggered);
        }
    }
}

TEST(OnsetTrigger, FirstValueAfterResetFiresBelowSigma447) {
    // mean 0.05 v and std 0.2124 v: the value exceeds mean + sigma std for sigma below 4.472.
    for (const auto& [sigma, fires] : {std::pair{4.4f, true}, std::pair{4.5f, false}}) {
        Chroma2Scene scene;
        scene.params.onset_threshold_sigma = sigma;
        // Held at 5.0, above both tested values of the onset sigma.
        scene.params.attack_trace_threshold_sigma = 5.0f;
        ProductHistories store;
        store.ring<P::OnsetEnvelopeStereo>() = ring_of<OnsetEnvelopeRecord>({onset(512, 2.0f)});
        scan(scene, store);
        EXPECT_NEAR(scene.layers.onsets.onset_mean, 0.1f, 1e-6f);
        EXPECT_NEAR(std::sqrt(scene.layers.onsets.onset_variance), 0.2124f * 2.0f, 1e-3f);
        EXPECT_EQ(active_blooms(scene), fires ? 1u : 0u) << sigma;
    }
}

TEST(OnsetTrigger, ItemsAreTakenInOnceAndNotWhileFrozen) {
    Chroma2Scene scene;
    ProductHistories store;
    store.ring<P::OnsetEnvelopeStereo>() = ring_of<OnsetEnvelopeRecord>({onset(512, 1.0f)});
    // A frozen frame must not take in the item: no sample index is recorded and the mean stays at
    // 0.
    PerceptFrame f = frozen(frame_over(store));
    PerceptOutputs out;
    update_onset_layers(scene.params, f, scene.layers.onsets, scene.layers.blooms, scene.layers.current, scene.layers.pulse, out.onsets);
    EXPECT_FALSE(scene.layers.onsets.last_onset_sample_index.has_value());
    EXPECT_EQ(scene.layers.onsets.onset_mean, 0.0f);
    scan(scene, store);
    const float mean = scene.layers.onsets.onset_mean;
    // A second live scan of the same item must leave the mean unchanged, because the item was
    // already counted at index 512.
    scan(scene, store);
    EXPECT_EQ(scene.layers.onsets.onset_mean, mean);
    EXPECT_EQ(scene.layers.onsets.last_onset_sample_index, 512u);
}

// 2400 samples is 0.05 s. The newest item is dated `now` (3.0), so the first item, the only one
// above threshold, is born at 2.95.
TEST(OnsetTrigger, ItemTimesCountBackFromTheNewestItem) {
    Chroma2Scene scene;
    ProductHistories store;
    store.ring<P::OnsetEnvelopeStereo>() =
        ring_of<OnsetEnvelopeRecord>({onset(10000, 1.0f), onset(10000 + 2400, 0.0f)});
    scan(scene, store, 3.0f);
    EXPECT_NEAR(scene.layers.blooms.onset_bloom_events[0].birth_time, 3.0f - 0.05f, 1e-6f);
    EXPECT_NEAR(scene.layers.blooms.last_bloom_time, 2.95f, 1e-6f);
}

// The test expects 2.5 − 3.0 × 0.3 = 1.6, where 0.3 is the left ear's clarity (the scan reads one
// ear). A store without a modulation ring leaves the sigma at 2.5.
TEST(OnsetTrigger, CurrentSigmaIsLoweredByPulseClarity) {
    Chroma2Scene scene;
    scene.params.attack_trace_threshold_sigma = 2.5f;
    scene.params.attack_trace_recurrence_sensitivity = 3.0f;
    ModulationRecord m;
    m.left.pulse_clarity = 0.3f;
    m.right.pulse_clarity = 0.1f;
    m.stamp = warm_stamp();
    ProductHistories store;
    store.ring<P::ModulationStereo>() = ring_of<ModulationRecord>({m});
    EXPECT_NEAR(scan(scene, store).onsets.current_sigma, 1.6f, 1e-6f);
    EXPECT_NEAR(scan(scene, store).onsets.current_pulse_clarity, 0.3f, 1e-6f);
    ProductHistories none;
    EXPECT_EQ(scan(scene, none).onsets.current_sigma, 2.5f);
}

// With no flux ring, the bloom has zero coverage and an all-zero profile. The two-ear scan weights
// left 1 and right 3, giving a centroid of (1000 + 3 × 4000) / 4 = 3250 Hz, a density of (0.2 + 3
// × 0.6) / 4 = 0.5 and a bias of (3 − 1) / 4 = 0.5.
TEST(OnsetBlooms, LaunchWithoutAFluxItemHasAnEmptyProfile) {
    Chroma2Scene scene;
    scene.params.onset_bloom_lifetime_s = 5.0f;  // clamped to 1
    ProductHistories store;
    store.ring<P::OnsetEnvelopeStereo>() = ring_of<OnsetEnvelopeRecord>({onset(77777, 1.0f, 3.0f)});
    scan(scene, store, 5.0f, true);
    const OnsetBloomEvent& b = scene.layers.blooms.onset_bloom_events[0];
    ASSERT_TRUE(b.active);
    EXPECT_EQ(b.coverage, 0.0f);
    for (const auto& cell : b.profile) {
        ASSERT_EQ(cell, (std::array<float, 4>{}));
    }
    EXPECT_EQ(b.lifetime, 1.0f);
    EXPECT_EQ(b.caustic_seed, caustic_seed(77777));
    // Ear weights 1 and 3: centroid 3250 Hz, density 0.5, bias 0.5.
    EXPECT_NEAR(b.participation_density, 0.5f, 1e-6f);
    EXPECT_NEAR(b.lr_bias, 0.5f, 1e-6f);
    EXPECT_NEAR(b.flux_brightness, std::log(3250.0f / 80.0f) / std::log(12000.0f / 80.0f), 1e-5f);
    // The pulse phase is pulled toward 0.
    EXPECT_EQ(scene.layers.pulse.pulse_phase, 0.0f);
}

// The expected phase is 1 − 0.4 × sin(1), about 0.663.
TEST(OnsetBlooms, LaunchPullsThePulsePhaseTowardZero) {
    Chroma2Scene scene;
    scene.layers.pulse.pulse_phase = 1.0f;
    ProductHistories store;
    store.ring<P::OnsetEnvelopeStereo>() = ring_of<OnsetEnvelopeRecord>({onset(512, 1.0f)});
    scan(scene, store);
    EXPECT_NEAR(scene.layers.pulse.pulse_phase, 1.0f - 0.4f * std::sin(1.0f), 1e-6f);
}

// Slot i is born at 1 + (i + 3) % 8, so slot 5 is born at 1.0 and is the oldest. Setting slot 2 to
// 1.0 creates a tie that the lower slot wins, and any inactive slot is preferred over both.
TEST(OnsetBlooms, NinthBloomReplacesTheOldestAndTiesGoToTheLowerSlot) {
    std::array<OnsetBloomEvent, kOnsetBloomSlots> slots{};
    for (std::size_t i = 0; i < kOnsetBloomSlots; ++i) {
        slots[i].active = true;
        slots[i].birth_time = 1.0f + static_cast<float>((i + 3) % 8);
    }
    EXPECT_EQ(choose_event_slot(slots), 5u);  // (5 + 3) % 8 = 0: the earliest
    slots[2].birth_time = 1.0f;
    EXPECT_EQ(choose_event_slot(slots), 2u);  // equal times: the lower slot
    slots[6].active = false;
    EXPECT_EQ(choose_event_slot(slots), 6u);  // a free slot first

    // Through the scan: nine strong onsets 0.13 s apart, all living.
    Chroma2Scene scene;
    scene.params.onset_bloom_lifetime_s = 1.0f;
    ProductHistories store;
    std::vector<OnsetEnvelopeRecord> items;
    for (int i = 0; i < 9; ++i) {
        // Onsets lie 0.13 s apart, beyond the refractory gap, and their values rise by 100 each
        // time, so every one clears the adaptive threshold.
        items.push_back(onset(10000 + 6240u * static_cast<std::uint64_t>(i), 1.0f + 100.0f * static_cast<float>(i)));
    }
    store.ring<P::OnsetEnvelopeStereo>() = ring_of(items);
    scan(scene, store);
    EXPECT_EQ(active_blooms(scene), 8u);
    // After eight blooms the slots are full, so the ninth onset takes slot 0, the oldest, and
    // carries the seed of its own sample index.
    EXPECT_EQ(scene.layers.blooms.onset_bloom_events[0].caustic_seed, caustic_seed(10000 + 6240u * 8));
}

// Of the two items at sample 2048, the one with the odd transform size is passed over and `good`
// (ring[2]) is found. A NaN sample rate or a hop of 256 in the envelope record finds nothing.
TEST(FluxChromaProfile, FindsOnlyAUsableItemOfTheSameHop) {
    HistoryRing<OnsetFluxSpectrumRecord> ring(4);
    OnsetFluxSpectrumRecord other = flux_item(1024, 64, {3});
    OnsetFluxSpectrumRecord broken = flux_item(2048, 64, {3});
    broken.fft_size = 63;  // odd
    OnsetFluxSpectrumRecord good = flux_item(2048, 64, {5});
    ring.push_bounded(other);
    ring.push_bounded(broken);
    ring.push_bounded(good);
    OnsetEnvelopeRecord e = onset(2048, 1.0f);
    EXPECT_EQ(find_onset_flux_frame(ring, e), &ring[2]);
    e.sample_rate_hz = std::nanf("");
    EXPECT_EQ(find_onset_flux_frame(ring, e), nullptr);
    e = onset(2048, 1.0f);
    e.hop_size = 256;
    EXPECT_EQ(find_onset_flux_frame(ring, e), nullptr);
}

TEST(FluxChromaProfile, FluxAbove14080HzIsOutOfRange) {
    // 8192 points at 48 kHz: bin 2500 is at 14648 Hz.
    const OnsetFluxSpectrumRecord item = flux_item(512, 8192, {2500, 3000});
    const FluxChromaProfile p = build_flux_chroma_profile(&item, false);
    EXPECT_EQ(p.in_range_share, 0.0f);
    for (const auto& cell : p.cells) {
        ASSERT_EQ(cell, (std::array<float, 4>{}));
    }
}

TEST(FluxChromaProfile, ANarrowBinIsATentOfHalfWidthOneThenSmoothed) {
    // Bin 300 of 8192 points at 48 kHz: 1757.8 Hz, its band about 0.69 helix bins wide.
    const OnsetFluxSpectrumRecord item = flux_item(512, 8192, {300});
    const FluxChromaProfile p = build_flux_chroma_profile(&item, false);
    EXPECT_EQ(p.in_range_share, 1.0f);
    const float delta = kRate / 8192.0f;
    // The bin's centre is the geometric mean of its edges at 299.5 and 300.5 bins, giving a helix
    // position of 144 semitone-twelfths above 27.5 Hz. Its width is 144 × log2(300.5 / 299.5) ≈
    // 0.69 positions.
    const float pc = 144.0f * std::log2(std::sqrt(299.5f * delta * 300.5f * delta) / 27.5f);
    // Tent of half width 1 around pc over the two helix bins next to it, then 1/4 1/2 1/4.
    const float j0 = std::floor(pc);
    const float a0 = 1.0f - (pc - j0);
    const float a1 = 1.0f - (j0 + 1.0f - pc);
    std::array<float, kFoldBins> raw{};
    raw[static_cast<std::size_t>(j0) % 144] += a0 / (a0 + a1);
    raw[static_cast<std::size_t>(j0 + 1.0f) % 144] += a1 / (a0 + a1);
    float total_density = 0.0f;
    for (std::size_t c = 0; c < kFoldBins; ++c) {
        // Circular 1/4, 1/2, 1/4 smoothing with wrap at 144, scaled by 144 so the densities
        // average one per bin and sum to 144.
        const float smoothed = 0.25f * raw[(c + 143) % 144] + 0.5f * raw[c] + 0.25f * raw[(c + 1) % 144];
        EXPECT_NEAR(p.cells[c][3], smoothed * 144.0f, 1e-3f) << c;
        total_density += p.cells[c][3];
    }
    EXPECT_NEAR(total_density, 144.0f, 1e-2f);
    // The mean helix position stays in the bin's own octave.
    EXPECT_NEAR(p.mean_positions[static_cast<std::size_t>(j0) % 144], j0, 1e-3f);
    // Colour: the palette at pc, premultiplied by the density.
    const std::array<float, 3> colour = register_palette_at(pc);
    const std::size_t c = static_cast<std::size_t>(j0) % 144;
    // Dividing by the density removes the premultiplication and leaves the palette colour at pc.
    EXPECT_NEAR(p.cells[c][0] / p.cells[c][3], colour[0], 1e-4f);
    EXPECT_NEAR(p.cells[c][2] / p.cells[c][3], colour[2], 1e-4f);
}

// A flat profile gives 0, all density in one cell gives 1, and a profile with no density at all
// gives 0.
TEST(FluxChromaProfile, ConcentrationOfFlatAndSingleCellProfiles) {
    FluxChromaProfile flat;
    for (auto& cell : flat.cells) {
        cell[3] = 1.0f;
    }
    EXPECT_NEAR(profile_concentration(flat), 0.0f, 1e-6f);
    FluxChromaProfile single;
    single.cells[40][3] = 144.0f;
    EXPECT_NEAR(profile_concentration(single), 1.0f, 1e-6f);
    EXPECT_EQ(profile_concentration(FluxChromaProfile{}), 0.0f);
}

// Positions 0 and 144 (one octave) give the first colour, and 1152 and 1295 (eight octaves and
// just under nine) give the last. Position 648, 4.5 octaves, lies halfway between the two inner
// stops compared below.
TEST(RegisterPalette, StopsAtTheEndsAndHalfwayInTheMiddle) {
    const std::array<float, 3> red{0.98f, 0.24f, 0.16f};
    const std::array<float, 3> violet{0.58f, 0.31f, 0.95f};
    EXPECT_EQ(register_palette_at(0.0f), red);
    EXPECT_EQ(register_palette_at(144.0f), red);
    EXPECT_EQ(register_palette_at(1152.0f), violet);
    EXPECT_EQ(register_palette_at(1295.0f), violet);
    const std::array<float, 3> mid = register_palette_at(648.0f);
    EXPECT_NEAR(mid[0], (0.96f + 0.22f) / 2.0f, 1e-5f);
    EXPECT_NEAR(mid[1], (0.87f + 0.83f) / 2.0f, 1e-5f);
    EXPECT_NEAR(mid[2], (0.26f + 0.56f) / 2.0f, 1e-5f);
}

TEST(CausticSeed, TopBitsOfTheMixedSampleIndex) {
    // SplitMix64's first output for state 0 is 0xE220A8397B1DCDAF; its last xor-shift leaves
    // the top 24 bits unchanged.
    EXPECT_EQ(caustic_seed(0), static_cast<float>(0xE220A8) / 16777215.0f);
    EXPECT_EQ(caustic_seed(123456), caustic_seed(123456));
    EXPECT_GE(caustic_seed(~0ull), 0.0f);
    EXPECT_LE(caustic_seed(~0ull), 1.0f);
}

}  // namespace
}  // namespace corvanite
