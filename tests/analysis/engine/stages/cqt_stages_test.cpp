#include <algorithm>
#include <complex>
#include <cstring>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/stages/cqt_stages.hpp"
#include "stage_test_support.hpp"

namespace corvanite {
namespace {

using namespace stage_tests;

TEST(OctaveFold, FoldsByPositionWithinTheOctave) {
    struct Case {
        std::size_t count;
        float value;
        float expected;
    };
    // Nine octaves divide by 9; a floor of 1e-4 removes what is left near zero;
    // fewer than two octaves are not divided.
    for (const Case c : {Case{1296, 1.0f, 1.0f}, Case{1296, 5e-4f, 5e-4f}, Case{1296, 9e-5f, 0.0f},
                         Case{200, 0.5f, 0.0f}}) {
        const std::vector<float> magnitudes(c.count, c.value);
        std::vector<float> fold(144, -1.0f);
        fold_octaves(magnitudes, fold);
        if (c.count < 288) {
            for (std::size_t i = 0; i < 144; ++i) {
                EXPECT_FLOAT_EQ(fold[i], i < c.count - 144 ? 1.0f : 0.5f) << i;
            }
            continue;
        }
        for (float v : fold) EXPECT_FLOAT_EQ(v, c.expected) << c.count << " x " << c.value;
    }
    // Negative and zero magnitudes are left out.
    std::vector<float> mixed(1296, 0.0f);
    mixed[5] = 0.9f;
    mixed[149] = -1.0f;
    mixed[293] = 0.9f;
    std::vector<float> fold(144);
    fold_octaves(mixed, fold);
    EXPECT_FLOAT_EQ(fold[5], 1.8f / 9.0f);
    EXPECT_EQ(std::count(fold.begin(), fold.end(), 0.0f), 143);
}

TEST(CqtStages, OctaveFoldAloneBuildsThePairButNoViews) {
    auto engine = make_engine({gpu_only(AnalysisProduct::CqtOctaveFoldStereo)});
    ASSERT_TRUE(engine->stages().cqt.qdft.has_value());
    EXPECT_EQ(engine->stages().cqt.qdft_latency, 361743u);
    EXPECT_TRUE(engine->setup().wants.octave_fold_wanted);
    EXPECT_FALSE(engine->setup().wants.cqt_views_wanted);
    EXPECT_EQ(engine->run_order(), (std::vector<AnalysisStage>{AnalysisStage::CqtViews, AnalysisStage::CqtOctaveFold}));

    auto none = make_engine({cpu_latest(AnalysisProduct::HpcpStereo)});
    EXPECT_FALSE(none->stages().cqt.qdft.has_value());
    EXPECT_FALSE(none->stages().cqt.qdft_latency.has_value());
}

TEST(CqtStages, A440LandsOnBin576OnceTheLongestWindowHasFilled) {
    const float rate = 48000.0f;
    auto engine = make_engine({cpu_latest(AnalysisProduct::CqtMagnitudeStereo),
                               cpu_latest(AnalysisProduct::CqtOctaveFoldStereo)});
    const std::uint64_t latency = *engine->stages().cqt.qdft_latency;
    const std::size_t total = (latency / 512 + 3) * 512;
    const auto left = sine(total, 440.0, 0.8, rate);
    const std::vector<float> right(total, 0.0f);
    const auto frames = run_hops(*engine, left, right);
    // No constant-Q product before the slowest bin has filled its window.
    ASSERT_EQ(frames.size(), 3u);
    const AnalysisFrame& frame = frames.back();
    EXPECT_EQ(frame.cqt_epoch, total);
    EXPECT_EQ(frames.front().cqt_epoch, (latency / 512 + 1) * 512);
    const auto& magnitude = *frame.cqt_magnitude.left;
    ASSERT_EQ(magnitude.size(), 1296u);
    const auto loudest = std::max_element(magnitude.begin(), magnitude.end()) - magnitude.begin();
    EXPECT_EQ(loudest, 576);
    // A Hann window applied in the frequency domain reads a bin-centre tone of amplitude A as A/4.
    EXPECT_NEAR(magnitude[576], 0.2f, 0.002f);
    EXPECT_EQ((*frame.cqt_complex.left).size(), 1296u);
    EXPECT_NEAR(std::abs((*frame.cqt_complex.left)[576]), magnitude[576], 1e-6f);
    for (float v : *frame.cqt_magnitude.right) EXPECT_EQ(v, 0.0f);
    // 440 Hz is position 0 of its octave: the fold peaks there, divided by nine octaves.
    const auto& fold = *frame.octave_fold.left;
    EXPECT_EQ(std::max_element(fold.begin(), fold.end()) - fold.begin(), 0);
    EXPECT_NEAR(fold[0], magnitude[576] / 9.0f, 0.002f);
}

TEST(CqtStages, WarmUpFlagPublishesFromTheFirstHop) {
    AnalysisConfig config;
    config.emit_cqt_during_warmup = true;
    auto engine = make_engine({cpu_latest(AnalysisProduct::CqtComplexStereo)}, 48000.0f, config);
    const auto samples = sine(2048, 1000.0, 0.5, 48000.0f);
    const auto frames = run_hops(*engine, samples, samples);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].cqt_epoch, 512u);
    EXPECT_EQ(frames[3].cqt_epoch, 2048u);
    EXPECT_EQ(frames[3].hop_size, 512u);
    EXPECT_EQ(frames[3].sample_rate_hz, 48000.0f);
    // Earlier frames keep their own arrays: publishing replaces, never writes into them.
    EXPECT_NE(frames[0].cqt_complex.left, frames[3].cqt_complex.left);
}

TEST(CqtStages, ReadoutsHoldEverySampleUpToTheirHopWhateverTheCallLengths) {
    // The pair queues the engine's samples and pushes them in blocks; each hop's readout must
    // still equal both channels pushed sample by sample up to that hop, bit for bit. A hop of
    // 300 puts the readouts at every filling of the queue, not only at full ones.
    AnalysisConfig config;
    config.emit_cqt_during_warmup = true;
    const std::uint64_t hop = 300;
    auto engine = std::make_unique<AnalysisEngine>(48000.0f, hop,
                                                   std::vector{cpu_latest(AnalysisProduct::CqtComplexStereo)},
                                                   config, std::make_shared<StageStats>());
    QdftPair reference = build_qdft_pair(48000.0f);
    const auto left = white_noise(12 * hop + 100, 21);
    const auto right = white_noise(left.size(), 22);
    std::vector<AnalysisFrame> frames;
    std::size_t at = 0;
    for (std::size_t call = 0; at < left.size(); ++call) {
        const std::size_t lengths[] = {1, 100, 333, 1000, 7, 2048};
        const std::size_t n = std::min(lengths[call % 6], left.size() - at);
        auto out = engine->process_offline(std::span(left).subspan(at, n), std::span(right).subspan(at, n), 1.0f);
        for (auto& f : out.frames) frames.push_back(std::move(f));
        at += n;
    }
    ASSERT_EQ(frames.size(), 12u);
    std::size_t pushed = 0;
    for (const AnalysisFrame& frame : frames) {
        for (; pushed < frame.cqt_epoch; ++pushed) {
            reference.left.push(left[pushed]);
            reference.right.push(right[pushed]);
        }
        reference.left.read(reference.left_output);
        reference.right.read(reference.right_output);
        const auto same_bits = [](const std::vector<std::complex<float>>& a, const std::vector<std::complex<float>>& b) {
            return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
        };
        EXPECT_TRUE(same_bits(*frame.cqt_complex.left, reference.left_output)) << frame.cqt_epoch;
        EXPECT_TRUE(same_bits(*frame.cqt_complex.right, reference.right_output)) << frame.cqt_epoch;
    }
}

TEST(CqtStages, FoldWantedAloneLeavesTheViewsUntouched) {
    AnalysisConfig config;
    config.emit_cqt_during_warmup = true;
    auto engine = make_engine({gpu_only(AnalysisProduct::CqtOctaveFoldStereo)}, 48000.0f, config);
    const auto samples = sine(1024, 1000.0, 0.5, 48000.0f);
    const auto frames = run_hops(*engine, samples, samples);
    ASSERT_EQ(frames.size(), 2u);
    for (float v : *frames[1].cqt_magnitude.left) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(frames[1].cqt_epoch, 1024u);
}

}  // namespace
}  // namespace corvanite
