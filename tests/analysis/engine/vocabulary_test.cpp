/*
 * Checks the engine's vocabulary as pure functions, without building any engine. It covers how
 * retentions merge, how request lists combine, which stages a request set activates under the
 * gate, the derived want and stage flags, the layout of a fresh AnalysisFrame, the StageStats
 * counters, product and stage names, and epoch arithmetic. Each test builds requests or values by
 * hand and compares the result with a written expectation. The activation and flag tests take a
 * gate boolean, and passing false shows which products the gate removes.
 */
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "analysis/engine/analysis_epoch.hpp"
#include "analysis/engine/analysis_frame.hpp"
#include "analysis/engine/analysis_product.hpp"
#include "analysis/engine/analysis_request.hpp"
#include "analysis/engine/stage_activation.hpp"
#include "analysis/engine/stage_stats.hpp"

namespace corvanite {
namespace {

// The saturation ceiling for merges whose sample count would overflow.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// One table row: merge(a, b) should equal expected, and both kind and count are compared.
struct MergeCase {
    Retention a;
    Retention b;
    Retention expected;
};

TEST(Retention, MergeTable) {
    // The rows show that None yields the other side and that Latest gives way to Hops or Samples.
    // Within one kind the larger count wins. A Hops value meeting Samples converts at 512 samples
    // per hop: Hops(3) = 1536 beats 1000 but loses to 2000. 2^55 hops × 512 = 2^64 saturates to
    // kU64Max, while 2^55 - 1 still fits.
    const MergeCase cases[] = {
        {Retention::None, Retention::Hops(8), Retention::Hops(8)},
        {Retention::Hops(8), Retention::None, Retention::Hops(8)},
        {Retention::None, Retention::Latest, Retention::Latest},
        {Retention::Latest, Retention::None, Retention::Latest},
        {Retention::None, Retention::None, Retention::None},
        {Retention::Latest, Retention::Hops(8), Retention::Hops(8)},
        {Retention::Hops(8), Retention::Latest, Retention::Hops(8)},
        {Retention::Latest, Retention::Latest, Retention::Latest},
        {Retention::Latest, Retention::Samples(7), Retention::Samples(7)},
        {Retention::Samples(100), Retention::Samples(2000), Retention::Samples(2000)},
        {Retention::Samples(2000), Retention::Samples(100), Retention::Samples(2000)},
        {Retention::Hops(3), Retention::Hops(9), Retention::Hops(9)},
        {Retention::Hops(9), Retention::Hops(3), Retention::Hops(9)},
        {Retention::Samples(1000), Retention::Hops(3), Retention::Samples(1536)},
        {Retention::Hops(3), Retention::Samples(1000), Retention::Samples(1536)},
        {Retention::Samples(2000), Retention::Hops(3), Retention::Samples(2000)},
        {Retention::Samples(1000), Retention::Hops(1ull << 55), Retention::Samples(kU64Max)},
        {Retention::Hops(1ull << 55), Retention::Samples(1000), Retention::Samples(kU64Max)},
        {Retention::Samples(1000), Retention::Hops((1ull << 55) - 1), Retention::Samples(((1ull << 55) - 1) * 512)},
        {Retention::Samples(0), Retention::Hops(0), Retention::Samples(0)},
    };
    for (const auto& c : cases) {
        const Retention got = Retention::merge(c.a, c.b);
        // Both kind and count must match; the streamed values identify the failing row.
        EXPECT_EQ(got.kind, c.expected.kind) << static_cast<int>(c.a.kind) << " + " << static_cast<int>(c.b.kind);
        EXPECT_EQ(got.count, c.expected.count) << c.a.count << " + " << c.b.count;
    }
}

// The GPU retention defaults to None, so most rows here are CPU-only requests.
AnalysisRequest request(AnalysisProduct p, Retention cpu, Retention gpu = Retention::None) {
    return AnalysisRequest{cpu, gpu, p};
}

TEST(AnalysisRequest, DuplicatesMergeIntoTheFirstEntry) {
    const AnalysisRequest list[] = {
        request(AnalysisProduct::CqtMagnitudeStereo, Retention::Latest),
        request(AnalysisProduct::HpcpStereo, Retention::Hops(2)),
        request(AnalysisProduct::CqtMagnitudeStereo, Retention::None, Retention::Hops(4)),
    };
    // Both CqtMagnitude entries fold into position 0. CPU Latest merged with None stays Latest,
    // and GPU None merged with Hops(4) becomes Hops(4).
    const auto merged = collect_merged_requests(list);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].product, AnalysisProduct::CqtMagnitudeStereo);
    EXPECT_EQ(merged[0].cpu_retention, Retention::Latest);
    EXPECT_EQ(merged[0].gpu_retention, Retention::Hops(4));
    EXPECT_EQ(merged[1].product, AnalysisProduct::HpcpStereo);
}

TEST(AnalysisRequest, MergeListsKeepsTargetOrderAndAppendsNewProducts) {
    std::vector<AnalysisRequest> target = {request(AnalysisProduct::MelBandsStereo, Retention::Hops(2)),
                                           request(AnalysisProduct::TuningStereo, Retention::Latest)};
    std::vector<AnalysisRequest> source = {request(AnalysisProduct::TuningStereo, Retention::Samples(4096)),
                                           request(AnalysisProduct::VibratoStereo, Retention::Latest),
                                           request(AnalysisProduct::MelBandsStereo, Retention::Hops(16))};
    // Traced: Hops(2) merged with Hops(16) gives Hops(16), and Latest merged with Samples(4096)
    // gives Samples(4096). VibratoStereo is not in the target, so it goes to the end.
    const auto merged = merge_request_lists(std::move(target), std::move(source));
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].product, AnalysisProduct::MelBandsStereo);
    EXPECT_EQ(merged[0].cpu_retention, Retention::Hops(16));
    EXPECT_EQ(merged[1].product, AnalysisProduct::TuningStereo);
    EXPECT_EQ(merged[1].cpu_retention, Retention::Samples(4096));
    EXPECT_EQ(merged[2].product, AnalysisProduct::VibratoStereo);
}

TEST(AnalysisRequest, Activity) {
    // A GPU-only retention makes some products active (StftMagnitude, Tuning) but not
    // OnsetFluxSpectrum. A request whose retentions are both None is inactive.
    EXPECT_FALSE(request(AnalysisProduct::OnsetFluxSpectrumStereo, Retention::None, Retention::Latest).is_active());
    EXPECT_TRUE(request(AnalysisProduct::OnsetFluxSpectrumStereo, Retention::Latest).is_active());
    EXPECT_TRUE(request(AnalysisProduct::StftMagnitudeStereo, Retention::None, Retention::Hops(4)).is_active());
    EXPECT_TRUE(request(AnalysisProduct::TuningStereo, Retention::None, Retention::Latest).is_active());
    EXPECT_FALSE(request(AnalysisProduct::TuningStereo, Retention::None).is_active());
}

// Turns the per-stage boolean table into the list of enabled stage ids in index order.
std::vector<AnalysisStage> enabled_stages(std::vector<AnalysisRequest> requests, bool gate = true) {
    const auto table = activate_stages(requests, gate);
    std::vector<AnalysisStage> out;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i]) out.push_back(static_cast<AnalysisStage>(i));
    }
    return out;
}

TEST(StageActivation, ClosureOverPrerequisites) {
    using S = AnalysisStage;
    using P = AnalysisProduct;
    // Asking for one product also enables every prerequisite stage, listed in stage order.
    EXPECT_EQ(enabled_stages({request(P::HpcpStereo, Retention::Latest)}),
              (std::vector<S>{S::StftViews, S::SpectralPeaks, S::Hpcp}));
    EXPECT_EQ(enabled_stages({request(P::AnnoyanceStereo, Retention::Latest)}),
              (std::vector<S>{S::ShortPower, S::Excitation, S::Loudness, S::Modulation, S::Roughness, S::Annoyance}));
    // With the gate off, the whole annoyance and roughness chain drops out, prerequisites
    // included.
    EXPECT_EQ(enabled_stages({request(P::AnnoyanceStereo, Retention::Latest)}, false), std::vector<S>{});
    EXPECT_EQ(enabled_stages({request(P::RoughnessStereo, Retention::Latest)}, false), std::vector<S>{});
    EXPECT_EQ(enabled_stages({request(P::VibratoStereo, Retention::Latest)}),
              (std::vector<S>{S::StftViews, S::SpectralPeaks, S::PartialTracks, S::Vibrato}));
    EXPECT_EQ(enabled_stages({request(P::DissonanceStereo, Retention::Latest)}),
              (std::vector<S>{S::StftViews, S::SpectralPeaks, S::ShortPower, S::Excitation, S::Dissonance}));
    // Waveform maps to no stage, so even a request on both sides enables nothing.
    EXPECT_EQ(enabled_stages({request(P::WaveformStereo, Retention::Latest, Retention::Latest)}), std::vector<S>{});
    EXPECT_EQ(enabled_stages({request(P::OnsetFluxSpectrumStereo, Retention::None, Retention::Hops(4))}),
              std::vector<S>{});
    EXPECT_EQ(enabled_stages({request(P::StftMagnitudeStereo, Retention::None, Retention::Hops(4))}),
              std::vector<S>{S::StftViews});
    EXPECT_EQ(enabled_stages({request(P::CqtOctaveFoldStereo, Retention::None, Retention::Latest)}),
              (std::vector<S>{S::CqtViews, S::CqtOctaveFold}));
    // The other gated products still activate when the gate fails.
    EXPECT_EQ(enabled_stages({request(P::TonalityHmsStereo, Retention::Latest)}, false),
              std::vector<S>{S::TonalityHms});
}

TEST(StageActivation, EveryPrerequisiteRunsEarlier) {
    for (std::size_t i = 0; i < kAnalysisStageCount; ++i) {
        for (auto p : stage_prerequisites(static_cast<AnalysisStage>(i))) {
            // Every prerequisite has a lower index, so running stages in index order meets every
            // dependency.
            EXPECT_LT(stage_index(p), i);
        }
    }
}

TEST(WantFlags, FirstRequestDecidesAndGateClearsRoughness) {
    using P = AnalysisProduct;
    std::vector<AnalysisRequest> list = {
        request(P::StftMagnitudeStereo, Retention::None, Retention::Hops(2)),
        request(P::CqtOctaveFoldStereo, Retention::None, Retention::Latest),
        request(P::CqtComplexStereo, Retention::None, Retention::Latest),
        request(P::RoughnessStereo, Retention::Latest),
        request(P::AnnoyanceStereo, Retention::Latest),
        request(P::ExcitationStereo, Retention::Latest),
    };
    // Want flags are derived from the whole list and the gate flag.
    auto w = WantFlags::from_requests(list, true);
    EXPECT_TRUE(w.stft_views_wanted);
    EXPECT_TRUE(w.octave_fold_wanted);
    EXPECT_FALSE(w.cqt_views_wanted);  // complex views count only with a CPU retention
    EXPECT_TRUE(w.roughness_wanted);
    EXPECT_TRUE(w.annoyance_wanted);
    w = WantFlags::from_requests(list, false);
    // Clearing the gate turns off both the roughness and the annoyance wants.
    EXPECT_FALSE(w.roughness_wanted);
    EXPECT_FALSE(w.annoyance_wanted);

    const auto flags = StageFlags::derive(activate_stages(list, true), w);
    // StageFlags combine the activation table with the wants; the existing remark gives the reason
    // per_bin is set.
    EXPECT_TRUE(flags.per_bin);  // modulation enabled and excitation CPU-wanted
    EXPECT_TRUE(flags.excitation_enabled);
}

TEST(AnalysisFrame, FreshFrame) {
    const auto frame = AnalysisFrame::create(48000.0f);
    // A fresh frame already uses a hop size of 512 and zero epochs.
    EXPECT_EQ(frame.hop_size, 512u);
    EXPECT_EQ(frame.stft_epoch, 0u);
    EXPECT_EQ(frame.cqt_epoch, 0u);
    EXPECT_EQ(frame.sample_rate_hz, 48000.0f);
    EXPECT_EQ(frame.stft_magnitude.left->size(), 4096u);
    EXPECT_EQ(frame.stft_stereo_phase_diff->size(), 4096u);
    EXPECT_EQ(frame.cqt_complex.right->size(), 1296u);
    EXPECT_EQ(frame.octave_fold.left->size(), 144u);
    EXPECT_EQ(frame.hpcp.left->size(), 36u);
    EXPECT_EQ(frame.mel_bands.right->size(), 40u);
    for (float v : *frame.stft_magnitude.left) EXPECT_EQ(v, 0.0f);
    // Every optional record starts empty.
    EXPECT_FALSE(frame.spectral_peaks || frame.onset_envelope || frame.onset_flux_spectrum || frame.tuning ||
                 frame.pitch_salience || frame.broadcast_loudness || frame.short_time_power || frame.excitation ||
                 frame.loudness || frame.dissonance || frame.modulation || frame.annoyance || frame.roughness ||
                 frame.partial_tracks || frame.vibrato || frame.tonality_hms);
    // A copy shares the arrays.
    const AnalysisFrame copy = frame;
    // The same pointer in both frames, so a write through one frame's array shows in the other.
    EXPECT_EQ(copy.stft_complex.left.get(), frame.stft_complex.left.get());
}

TEST(StageStats, RecordsRunsTotalsAndMaximum) {
    StageStats stats;
    stats.record_run(AnalysisStage::Loudness, 30);
    stats.record_run(AnalysisStage::Loudness, 70);
    stats.record_run(AnalysisStage::Loudness, 50);
    stats.record_frame();
    // The three Loudness runs total 30 + 70 + 50 = 150 ns, and the largest is 70.
    EXPECT_EQ(stats.runs(AnalysisStage::Loudness), 3u);
    EXPECT_EQ(stats.total_ns(AnalysisStage::Loudness), 150u);
    EXPECT_EQ(stats.max_ns(AnalysisStage::Loudness), 70u);
    EXPECT_EQ(stats.runs(AnalysisStage::Excitation), 0u);
    EXPECT_EQ(stats.frames_emitted(), 1u);
    // Counter layout: runs, then total_ns, then max_ns per stage id, then frames_emitted.
    EXPECT_EQ(stats.counters[13].load(), 3u);
    EXPECT_EQ(stats.counters[21 + 13].load(), 150u);
    EXPECT_EQ(stats.counters[42 + 13].load(), 70u);
    EXPECT_EQ(stats.counters[63].load(), 1u);
}

TEST(Names, ProductsAndStages) {
    EXPECT_EQ(product_name(AnalysisProduct::StftInstantaneousFrequencyStereo), "StftInstantaneousFrequencyStereo");
    EXPECT_EQ(product_name(AnalysisProduct::VibratoStereo), "VibratoStereo");
    EXPECT_EQ(stage_name(AnalysisStage::TonalityHms), "tonality_hms");
    EXPECT_EQ(stage_name(AnalysisStage::Vibrato), "vibrato");
    // These assertions pin the numeric enum values as well as the names.
    EXPECT_EQ(static_cast<int>(AnalysisProduct::BroadcastLoudness), 17);
    EXPECT_EQ(static_cast<int>(AnalysisStage::PartialTracks), 18);
    std::set<std::string_view> names;
    for (auto p : all_products()) names.insert(product_name(p));
    // The set size equals the product count only if no two products share a name.
    EXPECT_EQ(names.size(), kAnalysisProductCount);
    EXPECT_FALSE(product_stage(AnalysisProduct::WaveformStereo).has_value());
    // product_stage maps a product to the stage that makes it and returns nullopt for waveform.
    EXPECT_EQ(product_stage(AnalysisProduct::OnsetFluxSpectrumStereo), AnalysisStage::Onset);
    EXPECT_EQ(product_stage(AnalysisProduct::SpectralPeaksStereo), AnalysisStage::SpectralPeaks);
}

TEST(AnalysisEpoch, HopIndexAndPrintedForm) {
    // hop_index = 1024 / 512 = 2.
    EXPECT_EQ(AnalysisEpoch::at(1024, 48000.0f, 512).hop_index, 2u);
    // A hop size of 0 gives hop index 0 rather than a division by zero.
    EXPECT_EQ(AnalysisEpoch::at(1024, 48000.0f, 0).hop_index, 0u);
    // The printed form writes the rate with one decimal place.
    EXPECT_EQ(debug_string(AnalysisEpoch::at(1024, 48000.0f, 512)),
              "AnalysisEpoch { sample_index: 1024, hop_index: 2, sample_rate_hz: 48000.0, hop_size: 512 }");
}

}  // namespace
}  // namespace corvanite
