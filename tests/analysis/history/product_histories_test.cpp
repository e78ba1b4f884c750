/*
 * Exercises ProductHistories, a store of bounded HistoryRing buffers with one ring per product,
 * through three steps: sizing from retention requests, the placeholder contents that create and
 * for_requests prime, and how push_frame files an AnalysisFrame into the rings. for_requests takes
 * a sample rate, the requests, an analysis generation and a presentation code. It works out one
 * length per ring and seeds every enabled ring with a single placeholder. push_frame appends to a
 * ring only when that ring's epoch or record stamp is new, and returns a snapshot copy that later
 * pushes leave unchanged. The last test pins HistoryRing's oldest-first order and its copy
 * behaviour.
 */
#include "analysis/history/product_histories.hpp"

#include <array>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite {
namespace {

using P = AnalysisProduct;

// Builds a request from a CPU retention and an optional GPU retention that defaults to None, so
// most tests name only the CPU side.
AnalysisRequest request(P product, Retention cpu, Retention gpu = Retention::None) {
    AnalysisRequest r;
    r.product = product;
    r.cpu_retention = cpu;
    r.gpu_retention = gpu;
    return r;
}

// Sample retentions become hop counts by rounding up over the 512-sample hop, with a floor of one
// slot: 512 samples fit in 1 hop, 513 need 2. Latest and Hops(0) also give one slot, and of the
// cases here only None gives zero. For the largest count the expected value equals the true
// ceiling, because 2^64−1 is not a multiple of 512, so the conversion must not wrap.
TEST(ProductHistoriesSizing, RetentionToRingLength) {
    EXPECT_EQ(history_len_for(Retention::None), 0u);
    EXPECT_EQ(history_len_for(Retention::Latest), 1u);
    EXPECT_EQ(history_len_for(Retention::Hops(0)), 1u);
    EXPECT_EQ(history_len_for(Retention::Hops(7)), 7u);
    EXPECT_EQ(history_len_for(Retention::Samples(0)), 1u);
    EXPECT_EQ(history_len_for(Retention::Samples(512)), 1u);
    EXPECT_EQ(history_len_for(Retention::Samples(513)), 2u);
    EXPECT_EQ(history_len_for(Retention::Samples(~std::uint64_t{0})), (~std::uint64_t{0}) / 512 + 1);
}

TEST(ProductHistoriesSizing, RingOrderAndOneRingPerProduct) {
    // Rings 0-12 keep products 1-13 in id order, ring 13 the three spectral statistics,
    // rings 14-27 products 17-30; WaveformStereo has none.
    EXPECT_EQ(product_ring_index(P::WaveformStereo), kHistoryRingCount);
    for (std::size_t id = 1; id < kAnalysisProductCount; ++id) {
        const auto product = static_cast<AnalysisProduct>(id);
        // Worked mapping: id 5 gives ring 4, ids 14, 15 and 16 all give ring 13, and id 17 gives
        // ring 14, so later ids close the gap left by the shared statistics ring.
        const std::size_t expected = id <= 13 ? id - 1 : id <= 16 ? 13 : id - 3;
        EXPECT_EQ(product_ring_index(product), expected) << product_name(product);
        // A request for the product alone enables its ring and no other.
        const std::vector<AnalysisRequest> requests = {request(product, Retention::Hops(5))};
        std::array<std::uint64_t, kHistoryRingCount> lens{};
        lens[expected] = 5;
        // The whole length array must match, so a request that spilled into a second ring would
        // fail; the trailing arguments are the generation and the presentation code.
        EXPECT_EQ(ProductHistories::for_requests(48000.0f, requests, 1, 1).ring_max_lens(), lens)
            << product_name(product);
    }
}

// A CPU retention of Latest paired with a GPU retention of Hops(64) sizes the STFT magnitude ring
// at 64, the longer of the two, and products with None on both sides stay at 0.
TEST(ProductHistoriesSizing, RingsFromMergedRequests) {
    const std::vector<AnalysisRequest> requests = {
        request(P::StftMagnitudeStereo, Retention::Latest, Retention::Hops(64)),
        request(P::StftMagnitudeStereo, Retention::Hops(500)),  // only the first entry counts
        request(P::CqtMagnitudeStereo, Retention::None, Retention::Samples(1025)),
        request(P::OnsetFluxSpectrumStereo, Retention::None, Retention::Hops(8)),  // GPU alone: disabled
        request(P::SpectralCentroidStereo, Retention::Hops(4)),
        request(P::SpectralFlatnessStereo, Retention::Latest),
        request(P::HpcpStereo, Retention::None, Retention::None),
        request(P::RoughnessStereo, Retention::Latest),
        request(P::TonalityHmsStereo, Retention::Hops(3)),
    };
    const auto store = ProductHistories::for_requests(48000.0f, requests, 7, 1);
    const auto lens = store.ring_max_lens();
    std::array<std::uint64_t, kHistoryRingCount> expected{};
    expected[product_ring_index(P::StftMagnitudeStereo)] = 64;
    // The GPU-side Samples(1025) becomes ceil(1025 / 512) = 3 hops and enables the CQT ring
    // although its CPU side is None, whereas the GPU-only onset flux request leaves its ring at 0.
    expected[product_ring_index(P::CqtMagnitudeStereo)] = 3;
    expected[product_ring_index(P::SpectralCentroidStereo)] = 4;  // the longest of the three statistics
    expected[product_ring_index(P::TonalityHmsStereo)] = 3;
    // Roughness gets its requested single slot at this 48000 Hz rate; the rate gates tested below
    // can zero it at other rates.
    expected[product_ring_index(P::RoughnessStereo)] = 1;
    EXPECT_EQ(lens, expected);
    // Every enabled ring holds one placeholder, every disabled one nothing.
    const auto sizes = store.ring_sizes();
    for (std::size_t i = 0; i < kHistoryRingCount; ++i) {
        EXPECT_EQ(sizes[i], expected[i] != 0 ? 1u : 0u) << "ring " << i;
    }
    // The generation and presentation arguments are stored as given, and the hop size is 512
    // whatever was requested.
    EXPECT_EQ(store.analysis_generation, 7u);
    EXPECT_EQ(store.presentation, 1u);
    EXPECT_EQ(store.hop_size, 512u);
    EXPECT_EQ(store.sample_rate_hz, 48000.0f);
}

// At 22050 Hz Roughness and Annoyance drop to 0 while Tonality keeps its slot. At 44099 Hz
// Roughness and Annoyance keep their requested lengths of 4 and 1 while Tonality drops to 0 and
// holds no placeholder.
TEST(ProductHistoriesSizing, RateGatesDisableRingsWhateverIsRequested) {
    const std::vector<AnalysisRequest> requests = {
        request(P::RoughnessStereo, Retention::Hops(4)),
        request(P::AnnoyanceStereo, Retention::Latest),
        request(P::TonalityHmsStereo, Retention::Latest),
    };
    const auto low = ProductHistories::for_requests(22050.0f, requests, 1, 1);
    EXPECT_EQ(low.ring<P::RoughnessStereo>().max_len(), 0u);
    EXPECT_EQ(low.ring<P::AnnoyanceStereo>().max_len(), 0u);
    EXPECT_EQ(low.ring<P::TonalityHmsStereo>().max_len(), 1u);
    const auto odd = ProductHistories::for_requests(44099.0f, requests, 1, 1);
    EXPECT_EQ(odd.ring<P::RoughnessStereo>().max_len(), 4u);
    EXPECT_EQ(odd.ring<P::AnnoyanceStereo>().max_len(), 1u);
    EXPECT_EQ(odd.ring<P::TonalityHmsStereo>().max_len(), 0u);
    EXPECT_TRUE(odd.ring<P::TonalityHmsStereo>().empty());
}

// Expected values for a create() store at one rate: which gated products stay enabled, three stamp
// window lengths, the roughness envelope rate and the modulation bin count; the envelope rate is
// compared only where roughness is enabled.
struct DefaultCase {
    float rate;
    bool roughness;
    bool tonality;
    std::uint64_t broadcast_window;
    std::uint64_t tonality_window;
    std::uint64_t roughness_window;
    float envelope_rate_hz;
    std::size_t modulation_bins;
};

TEST(ProductHistoriesDefault, PrimedStoreForEveryRate) {
    // The roughness windows fit 0.2 s rounded down, for example 44099 × 0.2 = 8819.8 giving 8819,
    // and the tonality windows fit 8192 scaled by rate / 48000 and rounded down, for example 7526
    // at 44100.
    const std::vector<DefaultCase> cases = {
        {48000.0f, true, true, 19200, 8192, 9600, 1500.0f, 87},
        {44100.0f, true, true, 17640, 7526, 8820, 1520.6897f, 95},
        {22050.0f, false, true, 8840, 3763, 4410, 0.0f, 127},
        {44099.0f, true, false, 17640, 7526, 8819, 1520.6552f, 95},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const auto store = ProductHistories::create(c.rate);
        EXPECT_EQ(store.analysis_generation, 0u);
        // create uses presentation code 255, and the loudness placeholder checked further down
        // reports StereoEarSignals for it.
        EXPECT_EQ(store.presentation, 255u);
        EXPECT_EQ(store.sample_rate_hz, c.rate);
        const auto sizes = store.ring_sizes();
        const auto lens = store.ring_max_lens();
        for (std::size_t i = 0; i < kHistoryRingCount; ++i) {
            bool enabled = true;
            // In a default store only the Tonality, Roughness and Annoyance rings are rate-gated,
            // and every other ring must hold exactly one placeholder in a ring of length 1.
            if (i == product_ring_index(P::TonalityHmsStereo)) enabled = c.tonality;
            if (i == product_ring_index(P::RoughnessStereo) || i == product_ring_index(P::AnnoyanceStereo)) {
                enabled = c.roughness;
            }
            EXPECT_EQ(lens[i], enabled ? 1u : 0u) << "ring " << i;
            EXPECT_EQ(sizes[i], enabled ? 1u : 0u) << "ring " << i;
        }
        EXPECT_EQ(store.ring<P::BroadcastLoudness>().back().stamp.window_length, c.broadcast_window);
        if (c.tonality) {
            const auto& tonality = store.ring<P::TonalityHmsStereo>().back();
            EXPECT_EQ(tonality.stamp.window_length, c.tonality_window);
            ASSERT_NE(tonality.band_centres_hz, nullptr);
            ASSERT_EQ(tonality.band_centres_hz->size(), 53u);
            EXPECT_FLOAT_EQ(tonality.band_centres_hz->front(), 41.009148715f);  // 506.359 sinh(0.1618 x 0.5)
            EXPECT_FLOAT_EQ(tonality.band_centres_hz->back(), 18427.6988326f);
            EXPECT_EQ(tonality.left.specific_tonality->size(), 53u);
        }
        if (c.roughness) {
            const auto& roughness = store.ring<P::RoughnessStereo>().back();
            EXPECT_EQ(roughness.stamp.window_length, c.roughness_window);
            EXPECT_FLOAT_EQ(roughness.envelope_rate_hz, c.envelope_rate_hz);
            // 47 bands from z 0.5 to 23.5 are 0.5 apart: 0.5 + 46 × 0.5 = 23.5.
            ASSERT_EQ(roughness.band_z->size(), 47u);
            EXPECT_EQ(roughness.band_z->front(), 0.5f);
            EXPECT_EQ(roughness.band_z->back(), 23.5f);
            EXPECT_EQ(roughness.right.specific->size(), 47u);
            EXPECT_EQ(roughness.left.total, 0.0f);
        }
        const auto& modulation = store.ring<P::ModulationStereo>().back();
        EXPECT_EQ(modulation.stamp.window_length, 131072u);
        ASSERT_EQ(modulation.modulation_axis->size(), c.modulation_bins);
        // The first modulation bin is the hop rate times 0.00390625. At 48000 Hz that is 48000 /
        // 512 = 93.75 hops per second, giving 0.3662109375 Hz, and the max mirrors a floor of 1 Hz
        // on the rate.
        EXPECT_EQ((*modulation.modulation_axis)[0], std::max(c.rate, 1.0f) / 512.0f * 0.00390625f);
        EXPECT_EQ(modulation.band_axis->size(), 24u);
        EXPECT_EQ(modulation.band_axis->back(), 23.5f);
        // Band spectra are stored flat, as 24 bands times the bin count, for example 24 × 87 =
        // 2088 values at 48000 Hz.
        EXPECT_EQ(modulation.left.band_spectra->size(), 24u * c.modulation_bins);
        EXPECT_EQ(modulation.left.fluctuation_spectrum, modulation.right.fluctuation_spectrum);  // shared by both ears
        EXPECT_EQ(store.ring<P::VibratoStereo>().back().stamp.window_length, 131072u);
        // Placeholder arrays of the engine's lengths, zero-filled, at epoch 0.
        const auto& magnitude = store.ring<P::StftMagnitudeStereo>().back();
        ASSERT_NE(magnitude.left, nullptr);
        EXPECT_EQ(magnitude.left->size(), 4096u);
        EXPECT_NE(magnitude.left, magnitude.right);  // one fresh array per channel
        EXPECT_EQ(store.ring<P::StftComplexStereo>().back().right->size(), 4096u);
        EXPECT_EQ(store.ring<P::StftStereoPhaseDiff>().back().values->size(), 4096u);
        EXPECT_EQ(store.ring<P::CqtComplexStereo>().back().left->size(), 1296u);
        EXPECT_EQ(store.ring<P::CqtMagnitudeStereo>().back().left->size(), 1296u);
        EXPECT_EQ(store.ring<P::CqtOctaveFoldStereo>().back().left->size(), 144u);
        EXPECT_EQ(store.ring<P::HpcpStereo>().back().left->size(), 36u);
        EXPECT_EQ(store.ring<P::MelBandsStereo>().back().right->size(), 40u);
        EXPECT_EQ(std::count(magnitude.left->begin(), magnitude.left->end(), 0.0f), 4096);
        EXPECT_EQ(magnitude.hop_size, 512u);
        EXPECT_EQ(magnitude.sample_rate_hz, c.rate);
        const auto& flux = store.ring<P::OnsetFluxSpectrumStereo>().back();
        EXPECT_EQ(flux.stamp.window_length, 8192u);
        // The centre index sits half of the 8192-sample window, 4096, before epoch 0.
        EXPECT_EQ(flux.stamp.centre_index, -4096);
        EXPECT_EQ(flux.stamp.fill_ratio, 0.0f);
        EXPECT_EQ(flux.fft_size, 8192u);
        ASSERT_NE(flux.left, nullptr);
        EXPECT_EQ(flux.left->size(), 4096u);
        const auto& salience = store.ring<P::PitchSalienceStereo>().back();
        ASSERT_NE(salience.pitch_axis, nullptr);
        ASSERT_EQ(salience.pitch_axis->size(), 1296u);
        EXPECT_EQ((*salience.pitch_axis)[0], 27.5f);
        // 440 / 27.5 = 16, which is four octaves reached at index 576, so the axis has 144 bins
        // per octave and its 1296 bins span nine octaves, matching the 144-bin octave fold.
        EXPECT_EQ((*salience.pitch_axis)[576], 440.0f);
        EXPECT_EQ(salience.left.salience->size(), 1296u);
        EXPECT_TRUE(salience.right.candidates->empty());
        EXPECT_FALSE(store.ring<P::BroadcastLoudness>().back().momentary_lufs.has_value());
        EXPECT_EQ(store.ring<P::TuningStereo>().back().left.confidence, 0.0f);
        const auto& peaks = store.ring<P::SpectralPeaksStereo>().back();
        ASSERT_NE(peaks.left, nullptr);
        EXPECT_TRUE(peaks.left->empty());
        EXPECT_EQ(store.ring<P::ShortTimePowerStereo>().back().stamp.window_length, 2048u);
        // The bin spacing is rate / 2048, for example 23.4375 Hz at 48000, over 1024 bins, half
        // the window length.
        EXPECT_EQ(store.ring<P::ShortTimePowerStereo>().back().bin_hz, c.rate / 2048.0f);
        EXPECT_EQ(store.ring<P::ShortTimePowerStereo>().back().left->size(), 1024u);
        const auto& loudness = store.ring<P::LoudnessStereo>().back();
        ASSERT_NE(loudness.bark_axis, nullptr);
        EXPECT_EQ(loudness.bark_axis, store.ring<P::ExcitationStereo>().back().bark_axis);  // one shared axis
        // The 240 bark points from 0.1 to 24.0 are 0.1 apart.
        ASSERT_EQ(loudness.bark_axis->size(), 240u);
        EXPECT_EQ(loudness.bark_axis->front(), 0.1f);
        EXPECT_EQ(loudness.bark_axis->back(), 24.0f);
        EXPECT_EQ(loudness.left.loudness_level_phon, 2.7970454692840576f);
        EXPECT_EQ(loudness.presentation, Presentation::StereoEarSignals);
        EXPECT_EQ(store.ring<P::ExcitationStereo>().back().audibility_right->size(), 1024u);
        EXPECT_EQ(store.ring<P::ExcitationStereo>().back().mask_left->size(), 240u);
        const auto& tracks = store.ring<P::PartialTracksStereo>().back();
        ASSERT_NE(tracks.right, nullptr);
        EXPECT_TRUE(tracks.right->empty());
        const auto& dissonance = store.ring<P::DissonanceStereo>().back();
        ASSERT_NE(dissonance.left.pairs, nullptr);
        EXPECT_TRUE(dissonance.right.pairs->empty());
        EXPECT_EQ(dissonance.left.dissonance, 0.0f);
        EXPECT_FALSE(store.ring<P::VibratoStereo>().back().left.track.has_value());
        EXPECT_EQ(store.ring<P::PitchSalienceStereo>().back().stamp.centre_offset, 4096u);
        EXPECT_EQ(store.ring<P::OnsetEnvelopeStereo>().back().hop_size, 512u);
    }
}

// Presentation code 0 makes the loudness placeholder report MonoSource. ExcitationStereo is empty
// only because it was not requested, yet the shared bark axis is still built at full size.
TEST(ProductHistoriesDefault, LoudnessPlaceholderSaysTheRunsPresentation) {
    const std::vector<AnalysisRequest> requests = {request(P::LoudnessStereo, Retention::Latest)};
    const auto mono = ProductHistories::for_requests(48000.0f, requests, 1, 0);
    EXPECT_EQ(mono.ring<P::LoudnessStereo>().back().presentation, Presentation::MonoSource);
    EXPECT_TRUE(mono.ring<P::ExcitationStereo>().empty());
    EXPECT_EQ(mono.ring<P::LoudnessStereo>().back().bark_axis->size(), 240u);
}

// An empty request list leaves every ring empty, and a ring with room for four still starts with
// exactly one placeholder.
TEST(ProductHistoriesDefault, PrimingNeverPushesTwice) {
    auto store = ProductHistories::for_requests(48000.0f, {}, 1, 1);
    EXPECT_EQ(store.ring_sizes(), (std::array<std::size_t, kHistoryRingCount>{}));
    const std::vector<AnalysisRequest> requests = {request(P::StftMagnitudeStereo, Retention::Hops(4))};
    auto four = ProductHistories::for_requests(48000.0f, requests, 1, 1);
    EXPECT_EQ(four.ring<P::StftMagnitudeStereo>().size(), 1u);
}

// Fills the left STFT magnitude with the epoch's own value, for example 1536.0 for epoch 1536, so
// a test can tell which frame an item came from; the centroid and onset get fixed values.
AnalysisFrame frame_at(std::uint64_t stft_epoch, std::uint64_t cqt_epoch) {
    AnalysisFrame frame = AnalysisFrame::create(48000.0f);
    frame.stft_epoch = stft_epoch;
    frame.cqt_epoch = cqt_epoch;
    frame.stft_magnitude.left = share_copy(std::vector<float>(4096, static_cast<float>(stft_epoch)));
    frame.centroid_left_hz = 440.0f;
    frame.onset_left = 0.75f;
    return frame;
}

TEST(ProductHistoriesPush, ArrayRingsFollowTheirEpochs) {
    const std::vector<AnalysisRequest> requests = {
        request(P::StftMagnitudeStereo, Retention::Hops(3)),
        request(P::CqtMagnitudeStereo, Retention::Latest),
        request(P::SpectralRolloffStereo, Retention::Hops(2)),
        request(P::OnsetFluxSpectrumStereo, Retention::Latest),
        request(P::OnsetEnvelopeStereo, Retention::Latest),
    };
    auto live = ProductHistories::for_requests(48000.0f, requests, 3, 1);
    // The STFT ring gains an item because epoch 512 differs from the placeholder's epoch 0, while
    // the unchanged CQT epoch 0 adds nothing.
    auto snap = live.push_frame(frame_at(512, 0));
    EXPECT_EQ(snap.ring<P::StftMagnitudeStereo>().size(), 2u);  // placeholder and the new item
    EXPECT_EQ(snap.ring<P::CqtMagnitudeStereo>().size(), 1u);   // CQT epoch did not move
    EXPECT_EQ(snap.ring<P::StftMagnitudeStereo>().back().sample_index, 512u);
    // Only Rolloff was requested, yet the shared statistics ring also carries the frame's
    // centroid.
    EXPECT_EQ(snap.ring<P::SpectralCentroidStereo>().back().centroid_left_hz, 440.0f);
    EXPECT_EQ(snap.ring<P::OnsetFluxSpectrumStereo>().back().stamp.sample_index, 512u);  // a placeholder of this epoch
    EXPECT_EQ(snap.ring<P::OnsetFluxSpectrumStereo>().back().left->size(), 4096u);
    // Without an envelope record of this epoch, the frame's onset values make one.
    EXPECT_EQ(snap.ring<P::OnsetEnvelopeStereo>().back().sample_index, 512u);
    EXPECT_EQ(snap.ring<P::OnsetEnvelopeStereo>().back().left, 0.75f);
    EXPECT_EQ(snap.analysis_generation, 3u);
    EXPECT_EQ(snap.stft_epoch, 512u);

    // The same STFT epoch again adds nothing, whatever the frame carries.
    snap = live.push_frame(frame_at(512, 1024));
    EXPECT_EQ(snap.ring<P::StftMagnitudeStereo>().size(), 2u);
    EXPECT_EQ(snap.ring<P::SpectralCentroidStereo>().size(), 2u);
    EXPECT_EQ(snap.ring<P::CqtMagnitudeStereo>().size(), 1u);  // max_len 1: the new item replaced the placeholder
    EXPECT_EQ(snap.ring<P::CqtMagnitudeStereo>().back().sample_index, 1024u);

    snap = live.push_frame(frame_at(1024, 1024));
    snap = live.push_frame(frame_at(1536, 1024));
    // Pushes at 512, 1024 and 1536 fill the three slots and evict the placeholder, so the oldest
    // item is now 512.
    ASSERT_EQ(snap.ring<P::StftMagnitudeStereo>().size(), 3u);
    EXPECT_EQ(snap.ring<P::StftMagnitudeStereo>()[0].sample_index, 512u);
    EXPECT_EQ(snap.ring<P::StftMagnitudeStereo>()[2].sample_index, 1536u);
    EXPECT_EQ((*snap.ring<P::StftMagnitudeStereo>()[2].left)[0], 1536.0f);
    // Arrays are shared, not copied.
    const auto again = live.push_frame(frame_at(1536, 1024));
    EXPECT_EQ(again.ring<P::StftMagnitudeStereo>().back().left, snap.ring<P::StftMagnitudeStereo>().back().left);
}

// The newest item of the product's ring holds the frame's own arrays of that product.
template <AnalysisProduct Product, typename T>
void expect_taken(const ProductHistories& snap, const StereoArray<T>& arrays, std::uint64_t epoch) {
    SCOPED_TRACE(product_name(Product));
    const auto& item = snap.ring<Product>().back();
    EXPECT_EQ(item.left, arrays.left);
    EXPECT_EQ(item.right, arrays.right);
    // sample_index is the epoch of the product's own transform, which is why the calls below pass
    // cqt_epoch for CQT products and stft_epoch for the rest.
    EXPECT_EQ(item.sample_index, epoch);
    EXPECT_EQ(item.hop_size, 512u);
}

// Every product id from 1 is requested at Latest, so each ring's back() is the item this single
// push produced.
TEST(ProductHistoriesPush, EveryRingTakesItsOwnFrameField) {
    std::vector<AnalysisRequest> requests;
    for (std::size_t id = 1; id < kAnalysisProductCount; ++id) {
        requests.push_back(request(static_cast<AnalysisProduct>(id), Retention::Latest));
    }
    auto live = ProductHistories::for_requests(48000.0f, requests, 1, 1);
    AnalysisFrame frame = AnalysisFrame::create(48000.0f);
    frame.stft_epoch = 1024;
    frame.cqt_epoch = 512;
    float next = 1.0f;
    // Each call gives a field a new left and right array filled with the next counter values, so
    // no two fields share contents; the element type comes from the field, so one lambda serves
    // every array type constructible from a float.
    auto distinct = [&](auto& arrays) {
        using Array = std::remove_cvref_t<decltype(*arrays.left)>;
        arrays.left = share_copy(Array(4, typename Array::value_type(next++)));
        arrays.right = share_copy(Array(4, typename Array::value_type(next++)));
    };
    for (auto* arrays : {&frame.stft_magnitude, &frame.stft_phase, &frame.stft_phase_delta,
                         &frame.stft_instantaneous_frequency, &frame.cqt_magnitude, &frame.octave_fold, &frame.hpcp,
                         &frame.mel_bands}) {
        distinct(*arrays);
    }
    distinct(frame.stft_complex);
    distinct(frame.cqt_complex);
    frame.stft_stereo_phase_diff = share_copy(std::vector<float>(4, 99.0f));
    frame.centroid_left_hz = 1.0f;
    frame.centroid_right_hz = 2.0f;
    frame.rolloff_left_hz = 3.0f;
    frame.rolloff_right_hz = 4.0f;
    frame.flatness_left = 5.0f;
    frame.flatness_right = 6.0f;
    const auto snap = live.push_frame(frame);

    expect_taken<P::StftComplexStereo>(snap, frame.stft_complex, 1024);
    expect_taken<P::StftMagnitudeStereo>(snap, frame.stft_magnitude, 1024);
    expect_taken<P::StftPhaseStereo>(snap, frame.stft_phase, 1024);
    expect_taken<P::StftPhaseDeltaStereo>(snap, frame.stft_phase_delta, 1024);
    expect_taken<P::StftInstantaneousFrequencyStereo>(snap, frame.stft_instantaneous_frequency, 1024);
    // The three CQT products are stamped with cqt_epoch 512, while HPCP and mel bands carry
    // stft_epoch 1024.
    expect_taken<P::CqtComplexStereo>(snap, frame.cqt_complex, 512);
    expect_taken<P::CqtMagnitudeStereo>(snap, frame.cqt_magnitude, 512);
    expect_taken<P::CqtOctaveFoldStereo>(snap, frame.octave_fold, 512);
    expect_taken<P::HpcpStereo>(snap, frame.hpcp, 1024);
    expect_taken<P::MelBandsStereo>(snap, frame.mel_bands, 1024);
    EXPECT_EQ(snap.ring<P::StftStereoPhaseDiff>().back().values, frame.stft_stereo_phase_diff);
    EXPECT_EQ(snap.ring<P::StftStereoPhaseDiff>().back().sample_index, 1024u);
    // The three statistics products share one ring, so reading it through the flatness product
    // returns all six values.
    const SpectralStatsEntry& stats = snap.ring<P::SpectralFlatnessStereo>().back();
    EXPECT_EQ(stats.sample_index, 1024u);
    EXPECT_EQ((std::array{stats.centroid_left_hz, stats.centroid_right_hz, stats.rolloff_left_hz,
                          stats.rolloff_right_hz, stats.flatness_left, stats.flatness_right}),
              (std::array{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}));
}

// Record products are keyed by the record's own stamp, here a window ending at sample 2048, and
// not by the STFT epoch, so re-sending an unchanged record at a new epoch stores nothing.
TEST(ProductHistoriesPush, RecordsAreStoredOncePerSampleIndex) {
    const std::vector<AnalysisRequest> requests = {request(P::RoughnessStereo, Retention::Hops(8)),
                                                   request(P::SpectralPeaksStereo, Retention::Hops(8))};
    auto live = ProductHistories::for_requests(48000.0f, requests, 1, 1);
    AnalysisFrame frame = frame_at(512, 0);
    frame.roughness = RoughnessRecord{};
    frame.roughness->stamp = WindowStamp::ending_at(2048, 9600, 512, 48000.0f);
    live.push_frame(frame);
    frame.stft_epoch = 1024;
    auto snap = live.push_frame(frame);  // still carries the same roughness record
    // The count is the placeholder plus the first record, because the repeat at epoch 1024 was
    // dropped.
    EXPECT_EQ(snap.ring<P::RoughnessStereo>().size(), 2u);
    EXPECT_EQ(snap.ring<P::SpectralPeaksStereo>().size(), 1u);  // no peaks record in the frame
    frame.roughness->stamp = WindowStamp::ending_at(4096, 9600, 512, 48000.0f);
    frame.stft_epoch = 1536;
    snap = live.push_frame(frame);
    // The new stamp ending at 4096 is a new sample index, so a third item is stored.
    EXPECT_EQ(snap.ring<P::RoughnessStereo>().size(), 3u);
    // A snapshot never changes afterwards.
    live.push_frame(frame_at(2048, 0));
    EXPECT_EQ(snap.stft_epoch, 1536u);
}

// A capacity-3 ring fed 1 to 5 keeps 3, 4, 5 oldest first, a copy is independent of later pushes
// to the original, and a capacity-0 ring, like a disabled product's, discards every push.
TEST(HistoryRingOrder, OldestFirstAfterWrapping) {
    HistoryRing<int> ring(3);
    for (int i = 1; i <= 5; ++i) ring.push_bounded(i);
    EXPECT_EQ(std::vector<int>(ring.begin(), ring.end()), (std::vector<int>{3, 4, 5}));
    HistoryRing<int> copy = ring;
    ring.push_bounded(6);
    EXPECT_EQ(std::vector<int>(copy.begin(), copy.end()), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(ring.front(), 4);
    EXPECT_EQ(ring.back(), 6);
    HistoryRing<int> off(0);
    off.push_bounded(1);
    EXPECT_TRUE(off.empty());
}

}  // namespace
}  // namespace corvanite
