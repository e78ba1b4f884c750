/*
 * Tests SceneViews::assemble, which combines two borrowed waveform spans, a shared
 * ProductHistories snapshot and a scene's requirements into optional per-product views plus an
 * analysis epoch. Snapshots come from a real offline run over a synthetic 400 ms stereo signal:
 * the engine's frames are pushed hop by hop into a live store and the last published snapshot is
 * kept. The tests check which views open for a given request set, which epoch is chosen, and that
 * views point into the snapshot's arrays rather than copies. Every kind of inconsistent snapshot,
 * built by editing a copy of a good one, must fail with its fixed message.
 */
#include "scene/scene_views.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/engine.hpp"
#include "scene/chroma_disk/chroma_scene.hpp"
#include "scene/chroma_disk2/chroma2_scene.hpp"

namespace corvanite {
namespace {

using P = AnalysisProduct;
constexpr float kRate = 48000.0f;

// Sets the first retention to Latest and the second to None; the tests show a view opens only when
// the first retention is not None, as a request with None first and Latest second opens nothing.
AnalysisRequest views_of(P product) { return AnalysisRequest{Retention::Latest, Retention::None, product}; }

// Every product that opens a view, for the views only.
SceneRequirements every_view() {
    SceneRequirements r;
    // The fourteen products that open views, so one analysis covers every view at once.
    for (P p : {P::WaveformStereo, P::StftComplexStereo, P::StftMagnitudeStereo, P::StftPhaseStereo,
                P::StftPhaseDeltaStereo, P::StftInstantaneousFrequencyStereo, P::StftStereoPhaseDiff,
                P::CqtComplexStereo, P::CqtMagnitudeStereo, P::CqtOctaveFoldStereo, P::HpcpStereo, P::MelBandsStereo,
                P::OnsetEnvelopeStereo, P::SpectralCentroidStereo}) {
        r.requests.push_back(views_of(p));
    }
    return r;
}

// A real analysis run: 400 ms of a chord with a click in each ear, hop by hop through the
// engine into a live store, as the analysis thread publishes it.
struct AnalysedSignal {
    std::vector<float> left;
    std::vector<float> right;
    std::shared_ptr<const ProductHistories> snapshot;
    std::size_t frames = 0;
};

AnalysedSignal analyse(const std::vector<AnalysisRequest>& requests) {
    AnalysedSignal run;
    // 0.4 s at 48 kHz gives n = 19200 samples per channel.
    const std::size_t n = static_cast<std::size_t>(0.4f * kRate);
    run.left.resize(n);
    run.right.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // A 220 Hz plus 277.18 Hz chord; the left ear gets a single 0.8 click at sample 9600, and
        // the right gets the chord at 0.7 with a faint 3 kHz tone, which raises its spectral
        // centroid above the left one.
        const float chord = 0.2f * std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * t) +
                            0.1f * std::sin(2.0f * std::numbers::pi_v<float> * 277.18f * t);
        run.left[i] = chord + (i == n / 2 ? 0.8f : 0.0f);
        run.right[i] = 0.7f * chord + 0.05f * std::sin(2.0f * std::numbers::pi_v<float> * 3000.0f * t);
    }
    AnalysisConfig config;
    config.emit_cqt_during_warmup = true;
    // Hop size 512 throughout; the epoch checks below divide by the same 512.
    AnalysisEngine engine(kRate, 512, requests, config, std::make_shared<StageStats>());
    ProductHistories live = ProductHistories::for_requests(kRate, requests, 1, 1);
    const ProcessOutput out = engine.process_offline(run.left, run.right, 1.0f);
    for (const AnalysisFrame& frame : out.frames) {
        // push_frame returns a new histories value that is wrapped as an immutable shared
        // snapshot; each one replaces the last, so the run keeps the state after all frames. 19200
        // samples at hop 512 is about 37 hops, which is why the test below expects more than 30
        // frames.
        run.snapshot = std::make_shared<const ProductHistories>(live.push_frame(frame));
    }
    run.frames = out.frames.size();
    return run;
}

const AnalysedSignal& full_run() {
    // A function-local static, so the full run is analysed once and shared by every test; tests
    // that change it edit a copy.
    static const AnalysedSignal run = analyse(every_view().requests);
    return run;
}

TEST(SceneViews, GoodSnapshotOfARealRunOpensEveryRequestedView) {
    const AnalysedSignal& run = full_run();
    ASSERT_GT(run.frames, 30u);
    const ProductHistories& h = *run.snapshot;
    ASSERT_GT(h.stft_epoch, 0u);

    auto views = SceneViews::assemble(run.left, run.right, run.snapshot, every_view());
    ASSERT_TRUE(views.has_value()) << views.error().message();
    // The views hold the same snapshot object, which keeps the arrays they borrow alive.
    EXPECT_EQ(views->histories, run.snapshot);
    // STFT-family products present: the STFT epoch.
    EXPECT_EQ(views->epoch, AnalysisEpoch::at(h.stft_epoch, kRate, 512));
    // The epoch's hop index is the STFT sample index divided by the hop size of 512.
    EXPECT_EQ(views->epoch.hop_index, h.stft_epoch / 512);

    ASSERT_TRUE(views->waveform && views->stft && views->cqt && views->octave_fold && views->hpcp &&
                views->mel_bands && views->onset && views->spectral_stats);
    EXPECT_EQ(views->waveform->length, run.left.size());
    // Equal data pointers show the waveform view borrows the caller's buffer, so that buffer must
    // outlive the views.
    EXPECT_EQ(views->waveform->samples.left.data(), run.left.data());  // borrowed, not copied
    EXPECT_EQ(views->stft->magnitude.left.size(), 4096u);
    // The STFT magnitude view points straight at the newest ring entry's array.
    EXPECT_EQ(views->stft->magnitude.left.data(), h.ring<P::StftMagnitudeStereo>().back().left->data());
    EXPECT_EQ(views->stft->stereo_phase_diff.size(), 4096u);
    EXPECT_EQ(views->stft->hop_size, 512u);
    EXPECT_EQ(views->stft->sample_index, h.stft_epoch);
    EXPECT_EQ(views->cqt->magnitude.left.size(), 1296u);
    EXPECT_EQ(views->cqt->sample_index, h.cqt_epoch);
    EXPECT_EQ(views->octave_fold->bins.left.size(), 144u);
    EXPECT_EQ(views->octave_fold->bins.left.data(), h.ring<P::CqtOctaveFoldStereo>().back().left->data());

    const OnsetEnvelopeRecord& onset = h.ring<P::OnsetEnvelopeStereo>().back();
    // The onset view flattens the newest record into seven values in a fixed order: left, right,
    // mono, then the left and right flux centroids, then the left and right flux spreads.
    EXPECT_EQ(views->onset->values, (std::array<float, 7>{onset.left, onset.right, onset.mono,
                                                          onset.left_flux_centroid_hz, onset.right_flux_centroid_hz,
                                                          onset.left_flux_spread, onset.right_flux_spread}));
    const SpectralStatsEntry& stats = h.ring<P::SpectralCentroidStereo>().back();
    // Six spectral stats values, with the left centroid first and the right flatness last.
    EXPECT_EQ(views->spectral_stats->values[0], stats.centroid_left_hz);
    EXPECT_EQ(views->spectral_stats->values[5], stats.flatness_right);
    EXPECT_GT(stats.centroid_right_hz, stats.centroid_left_hz);  // the right ear has the 3 kHz tone
}

TEST(SceneViews, ChromaGetsTheFoldViewAtTheConstantQEpoch) {
    const ChromaScene chroma;
    const SceneRequirements requirements = chroma.analysis_subscriptions();
    const AnalysedSignal run = analyse(requirements.requests);
    // Empty waveform spans are accepted when no waveform view is requested.
    auto views = SceneViews::assemble({}, {}, run.snapshot, requirements);
    ASSERT_TRUE(views.has_value()) << views.error().message();
    EXPECT_TRUE(views->octave_fold.has_value());
    EXPECT_FALSE(views->cqt.has_value());  // GPU retention only: no view
    EXPECT_FALSE(views->stft.has_value());
    EXPECT_FALSE(views->waveform.has_value());
    // With only constant-Q products requested the epoch follows the constant-Q sample index, which
    // is past zero after the run.
    EXPECT_EQ(views->epoch.sample_index, run.snapshot->cqt_epoch);
    EXPECT_GT(views->epoch.sample_index, 0u);
}

TEST(SceneViews, Chroma2GetsConstantQViewsAtTheStftEpoch) {
    const Chroma2Scene chroma2;
    const SceneRequirements requirements = chroma2.analysis_subscriptions();
    const AnalysedSignal run = analyse(requirements.requests);
    auto views = SceneViews::assemble({}, {}, run.snapshot, requirements);
    ASSERT_TRUE(views.has_value()) << views.error().message();
    ASSERT_TRUE(views->cqt.has_value());
    EXPECT_EQ(views->cqt->complex.right.size(), 1296u);
    EXPECT_TRUE(views->onset.has_value());
    EXPECT_FALSE(views->octave_fold.has_value());
    // Chroma 2 also requests STFT-family products, so its epoch follows the STFT index even though
    // constant-Q views are open.
    EXPECT_EQ(views->epoch.sample_index, run.snapshot->stft_epoch);
}

TEST(SceneViews, StartUpStoreShowsNoFailureBeforeTheFirstHop) {
    // A fresh store with no hops: both scenes assemble without error and the epoch is at sample 0,
    // unlike the empty-ring failures below, which start from a snapshot that has data.
    const auto store = std::make_shared<const ProductHistories>(ProductHistories::create(kRate));
    for (const SceneRequirements& requirements :
         {ChromaScene().analysis_subscriptions(), Chroma2Scene().analysis_subscriptions()}) {
        auto views = SceneViews::assemble({}, {}, store, requirements);
        ASSERT_TRUE(views.has_value()) << views.error().message();
        EXPECT_EQ(views->epoch, AnalysisEpoch::at(0, kRate, 512));
    }
}

// Replaces the newest item of a ring with a changed copy (the snapshot's arrays stay shared
// with the run).
template <typename Item>
void change_newest(HistoryRing<Item>& ring, const std::function<void(Item&)>& change) {
    // Copies the newest item, changes the copy, and replaces the ring with a one-slot ring holding
    // only it; arrays inside the item stay shared with the run, so changes must swap in new arrays
    // rather than write through the old ones.
    Item item = ring.back();
    change(item);
    HistoryRing<Item> replaced(1);
    replaced.push_bounded(std::move(item));
    ring = std::move(replaced);
}

template <typename T>
SharedArray<T> shortened(const SharedArray<T>& array) {
    // Builds a new const vector of every element but the last, one shorter than the input; the
    // input must not be empty.
    return std::make_shared<const std::vector<T>>(array->begin(), array->end() - 1);
}

TEST(SceneViews, InconsistentSnapshotsFailWithTheirFixedTexts) {
    const AnalysedSignal& run = full_run();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::function<void(ProductHistories&)> change;
        bool empty_waveform;
        const char* text;
    };
    // Each case edits a copy of the good snapshot. The first sets both a zero hop and a NaN rate
    // and expects the hop message, so the hop size is checked before the rate. empty_waveform
    // passes an empty left span with the full right one.
    const Case cases[] = {
        {"hop 0 before a bad rate", [&](ProductHistories& h) { h.hop_size = 0; h.sample_rate_hz = nan; }, true,
         "analysis hop size must be positive"},
        {"rate NaN", [&](ProductHistories& h) { h.sample_rate_hz = nan; }, false,
         "analysis sample rate must be positive and finite"},
        {"rate infinite", [&](ProductHistories& h) { h.sample_rate_hz = inf; }, false,
         "analysis sample rate must be positive and finite"},
        {"rate 0", [&](ProductHistories& h) { h.sample_rate_hz = 0.0f; }, false,
         "analysis sample rate must be positive and finite"},
        {"rate negative", [&](ProductHistories& h) { h.sample_rate_hz = -kRate; }, false,
         "analysis sample rate must be positive and finite"},
        {"waveform empty", [](ProductHistories&) {}, true, "waveform view must contain left/right samples"},
        {"STFT magnitude ring empty",
         [](ProductHistories& h) { h.ring<P::StftMagnitudeStereo>() = HistoryRing<HistoryEntry>(1); }, false,
         "STFT magnitude view must contain bins"},
        {"STFT right phase short",
         [](ProductHistories& h) {
             // One short right phase array among otherwise matching STFT slices is enough to fail
             // the bin-count check.
             change_newest<HistoryEntry>(h.ring<P::StftPhaseStereo>(),
                                         [](HistoryEntry& e) { e.right = shortened(e.right); });
         },
         false, "STFT view slices must have consistent bin counts"},
        {"STFT complex left short",
         [](ProductHistories& h) {
             change_newest<ComplexHistoryEntry>(h.ring<P::StftComplexStereo>(),
                                                [](ComplexHistoryEntry& e) { e.left = shortened(e.left); });
         },
         false, "STFT view slices must have consistent bin counts"},
        {"STFT stereo phase difference short",
         [](ProductHistories& h) {
             change_newest<SingleArrayEntry>(h.ring<P::StftStereoPhaseDiff>(),
                                             [](SingleArrayEntry& e) { e.values = shortened(e.values); });
         },
         false, "STFT view slices must have consistent bin counts"},
        {"CQT magnitude ring empty",
         [](ProductHistories& h) { h.ring<P::CqtMagnitudeStereo>() = HistoryRing<HistoryEntry>(1); }, false,
         "CQT magnitude view must contain bins"},
        {"CQT complex right short",
         [](ProductHistories& h) {
             change_newest<ComplexHistoryEntry>(h.ring<P::CqtComplexStereo>(),
                                                [](ComplexHistoryEntry& e) { e.right = shortened(e.right); });
         },
         false, "CQT view slices must have consistent bin counts"},
        {"fold right short",
         [](ProductHistories& h) {
             change_newest<HistoryEntry>(h.ring<P::CqtOctaveFoldStereo>(),
                                         [](HistoryEntry& e) { e.right = shortened(e.right); });
         },
         false, "octave-fold view must contain matching left/right bins"},
        {"fold ring empty",
         [](ProductHistories& h) { h.ring<P::CqtOctaveFoldStereo>() = HistoryRing<HistoryEntry>(1); }, false,
         "octave-fold view must contain matching left/right bins"},
        {"HPCP right short",
         [](ProductHistories& h) {
             change_newest<HistoryEntry>(h.ring<P::HpcpStereo>(), [](HistoryEntry& e) { e.right = shortened(e.right); });
         },
         false, "HPCP view must contain matching left/right bins"},
        {"mel bands left empty",
         [](ProductHistories& h) {
             // An empty left band array fails even though the right one is full.
             change_newest<HistoryEntry>(h.ring<P::MelBandsStereo>(),
                                         [](HistoryEntry& e) { e.left = std::make_shared<const std::vector<float>>(); });
         },
         false, "mel-bands view must contain matching left/right bands"},
        {"onset NaN",
         [&](ProductHistories& h) {
             // A single NaN among the seven onset values fails the whole view.
             change_newest<OnsetEnvelopeRecord>(h.ring<P::OnsetEnvelopeStereo>(),
                                                [&](OnsetEnvelopeRecord& r) { r.right_flux_spread = nan; });
         },
         false, "onset values must be finite"},
        {"spectral stats infinite",
         [&](ProductHistories& h) {
             change_newest<SpectralStatsEntry>(h.ring<P::SpectralCentroidStereo>(),
                                               [&](SpectralStatsEntry& e) { e.rolloff_left_hz = inf; });
         },
         false, "spectral stats values must be finite"},
    };
    for (const Case& c : cases) {
        // Copying the snapshot value shares its arrays, but ring replacements affect only the
        // copy, so the shared run stays intact for later cases.
        ProductHistories changed = *run.snapshot;
        c.change(changed);
        const std::vector<float> none;
        auto views = SceneViews::assemble(c.empty_waveform ? std::span<const float>(none) : run.left, run.right,
                                          std::make_shared<const ProductHistories>(std::move(changed)), every_view());
        ASSERT_FALSE(views.has_value()) << c.name;
        // chain() is compared whole, so each failure must carry exactly its one fixed text.
        EXPECT_EQ(views.error().chain(), c.text) << c.name;
    }
}

TEST(SceneViews, EmptyOnsetAndStatsRingsReadAsZeros) {
    ProductHistories changed = *full_run().snapshot;
    // Empty onset and stats rings in a snapshot that has data read as all zeros rather than
    // failing, unlike empty array rings.
    changed.ring<P::OnsetEnvelopeStereo>() = HistoryRing<OnsetEnvelopeRecord>(1);
    changed.ring<P::SpectralCentroidStereo>() = HistoryRing<SpectralStatsEntry>(1);
    SceneRequirements r;
    // SpectralFlatnessStereo is not in every_view, yet it opens the same spectral_stats view as
    // the centroid product.
    r.requests = {views_of(P::OnsetEnvelopeStereo), views_of(P::SpectralFlatnessStereo)};
    auto views = SceneViews::assemble({}, {}, std::make_shared<const ProductHistories>(changed), r);
    ASSERT_TRUE(views.has_value());
    EXPECT_EQ(views->onset->values, (std::array<float, 7>{}));
    EXPECT_EQ(views->spectral_stats->values, (std::array<float, 6>{}));
}

TEST(SceneViews, OnlyTheFirstRequestOfAProductDecidesOnItsView) {
    SceneRequirements r;
    // The first CqtMagnitudeStereo request, with None first, decides the view; the second request,
    // which alone would open the view, is ignored.
    r.requests = {AnalysisRequest{Retention::None, Retention::Latest, P::CqtMagnitudeStereo},
                  views_of(P::CqtMagnitudeStereo)};
    auto views = SceneViews::assemble({}, {}, full_run().snapshot, r);
    ASSERT_TRUE(views.has_value());
    EXPECT_FALSE(views->cqt.has_value());
    // A GPU-only constant-Q request still makes the epoch the constant-Q one.
    EXPECT_EQ(views->epoch.sample_index, full_run().snapshot->cqt_epoch);
}

TEST(SceneViews, MelBandsOpenTheWholeStftBundle) {
    SceneRequirements r;
    r.requests = {views_of(P::MelBandsStereo)};
    // This analysis runs only mel bands, so its snapshot has no STFT magnitudes, and assemble
    // fails with the magnitude message because mel bands require the whole STFT bundle.
    const AnalysedSignal run = analyse(r.requests);
    auto views = SceneViews::assemble({}, {}, run.snapshot, r);
    // Only mel bands were analysed, so the bundle it opens has no magnitudes.
    ASSERT_FALSE(views.has_value());
    EXPECT_EQ(views.error().message(), "STFT magnitude view must contain bins");

    // Against the full run the same lone mel-band request also opens the STFT view.
    auto full = SceneViews::assemble({}, {}, full_run().snapshot, r);
    ASSERT_TRUE(full.has_value());
    EXPECT_TRUE(full->stft.has_value());
    EXPECT_EQ(full->mel_bands->bins.left.size(), full->mel_bands->bins.right.size());
}

}  // namespace
}  // namespace corvanite
