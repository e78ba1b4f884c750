// The overlapped offline form (both ears' tonality on lanes of their own) against the plain
// offline form: the same frames at the same hops, with the same contents.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stage_test_support.hpp"

namespace corvanite {
namespace {

using stage_tests::cpu_latest;
using stage_tests::gpu_only;
using stage_tests::make_engine;

// Pairs a frame with the total number of samples fed when it came out, so the two forms can be
// matched hop for hop.
struct Emitted {
    std::uint64_t sample_count = 0;
    AnalysisFrame frame;
};

std::vector<Emitted> run_plain(AnalysisEngine& engine, const std::vector<float>& left, const std::vector<float>& right) {
    std::vector<Emitted> out;
    for (std::size_t at = 0; at + 512 <= left.size(); at += 512) {
        auto result = engine.process_offline(std::span(left).subspan(at, 512), std::span(right).subspan(at, 512), 1.0f);
        // The plain form processes exactly one hop per call and so yields at most one frame.
        EXPECT_LE(result.frames.size(), 1u);
        for (auto& frame : result.frames) {
            // The count is the end of the hop just fed, which is at + 512.
            out.push_back({at + 512, std::move(frame)});
        }
    }
    return out;
}

// Blocks of `block` samples, so some calls end between hops and some run two hops; with or
// without the helper threads.
std::vector<Emitted> run_overlapped(AnalysisEngine& engine, const std::vector<float>& left,
                                    const std::vector<float>& right, std::size_t block, bool helpers) {
    // This switch must come before any samples go in; the last test shows it throws after that.
    engine.overlap_tonality(helpers);
    std::vector<Emitted> out;
    auto keep = [&](std::vector<HopFrame> frames) {
        for (auto& f : frames) {
            out.push_back({f.sample_count, std::move(f.frame)});
        }
    };
    // Both forms are cut to the same whole hops; for example 132300 samples at 44.1 kHz become 258
    // hops, or 132096 samples.
    const std::size_t whole = left.size() / 512 * 512;
    for (std::size_t at = 0; at < whole; at += block) {
        // The last block may be shorter than block and end mid-hop.
        const std::size_t n = std::min(block, whole - at);
        keep(engine.process_offline_overlapped(std::span(left).subspan(at, n), std::span(right).subspan(at, n), 1.0f));
    }
    // Frames still in flight come out only here; without this call the overlapped list would come
    // up short of the plain one.
    keep(engine.finish_offline_overlapped());
    return out;
}

// The per-band tonality is compared by content, so separate buffers holding equal values match.
void expect_same_ear(const TonalityEarSummary& a, const TonalityEarSummary& b) {
    ASSERT_NE(a.specific_tonality, nullptr);
    ASSERT_NE(b.specific_tonality, nullptr);
    EXPECT_EQ(*a.specific_tonality, *b.specific_tonality);
    EXPECT_EQ(a.tonality, b.tonality);
    EXPECT_EQ(a.mean_tonality, b.mean_tonality);
    EXPECT_EQ(a.ewma_tonality, b.ewma_tonality);
    EXPECT_EQ(a.dominant_frequency_hz, b.dominant_frequency_hz);
}

void expect_same_frame(const AnalysisFrame& a, const AnalysisFrame& b) {
    ASSERT_EQ(a.tonality_hms.has_value(), b.tonality_hms.has_value());
    if (a.tonality_hms) {
        const TonalityHmsRecord& x = *a.tonality_hms;
        const TonalityHmsRecord& y = *b.tonality_hms;
        expect_same_ear(x.left, y.left);
        expect_same_ear(x.right, y.right);
        // Every stamp field but the hop size is compared, so both forms must place each window
        // identically.
        EXPECT_EQ(x.stamp.sample_index, y.stamp.sample_index);
        EXPECT_EQ(x.stamp.centre_index, y.stamp.centre_index);
        EXPECT_EQ(x.stamp.centre_offset, y.stamp.centre_offset);
        EXPECT_EQ(x.stamp.window_length, y.stamp.window_length);
        EXPECT_EQ(x.stamp.fill_ratio, y.stamp.fill_ratio);
    }
    // These fields come from stages other than tonality, so they check that overlapping tonality
    // leaves the rest of the frame unchanged.
    EXPECT_EQ(a.stft_epoch, b.stft_epoch);
    EXPECT_EQ(a.onset_left, b.onset_left);
    EXPECT_EQ(a.centroid_right_hz, b.centroid_right_hz);
    ASSERT_EQ(a.loudness.has_value(), b.loudness.has_value());
    if (a.loudness) {
        EXPECT_EQ(a.loudness->stamp.sample_index, b.loudness->stamp.sample_index);
    }
}

struct Case {
    std::string name;
    std::vector<AnalysisRequest> requests;
    float rate;
    // The block size for the overlapped run: 512 matches the hop, 300 ends calls between hops, and
    // 1000 and 2048 span several hops per call.
    std::size_t block;
};

TEST(TonalityLanes, OverlappedFormHandsOutTheFramesOfThePlainForm) {
    using P = AnalysisProduct;
    const std::vector<Case> cases = {
        {"analyze-like stages", {cpu_latest(P::TonalityHmsStereo), cpu_latest(P::LoudnessStereo),
                                 cpu_latest(P::OnsetEnvelopeStereo), cpu_latest(P::SpectralCentroidStereo),
                                 cpu_latest(P::RoughnessStereo)}, 48000.0f, 512},
        // Frames only where a pair is published: emission is decided when the slot is taken.
        {"tonality alone", {cpu_latest(P::TonalityHmsStereo)}, 48000.0f, 1000},
        {"tonality alone at 44.1 kHz", {cpu_latest(P::TonalityHmsStereo)}, 44100.0f, 300},
        // The analysers run but publish nothing.
        {"tonality for the GPU only", {gpu_only(P::TonalityHmsStereo), cpu_latest(P::SpectralCentroidStereo)},
         48000.0f, 2048},
        {"no tonality", {cpu_latest(P::SpectralCentroidStereo)}, 48000.0f, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Long enough for several rings of slots; the ears differ.
        const std::size_t n = static_cast<std::size_t>(3.0f * c.rate);
        std::vector<float> left = stage_tests::sine(n, 440.0, 0.3, c.rate);
        const std::vector<float> noise = stage_tests::white_noise(n, 7, 0.05f);
        std::vector<float> right = stage_tests::sine(n, 1250.0, 0.2, c.rate);
        // Noise is added on the left and subtracted on the right, so the ears differ in both tone
        // and noise.
        for (std::size_t i = 0; i < n; ++i) {
            left[i] += noise[i];
            right[i] -= noise[i];
        }
        auto plain_engine = make_engine(c.requests, c.rate);
        const auto plain = run_plain(*plain_engine, left, right);
        ASSERT_FALSE(plain.empty());
        // Each case runs once with the helper threads and once without, and both runs are checked
        // against the same plain run.
        for (const bool helpers : {true, false}) {
            SCOPED_TRACE(helpers ? "with helpers" : "without helpers");
            auto overlapped_engine = make_engine(c.requests, c.rate);
            const auto overlapped = run_overlapped(*overlapped_engine, left, right, c.block, helpers);
            ASSERT_EQ(plain.size(), overlapped.size());
            for (std::size_t i = 0; i < plain.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(plain[i].sample_count, overlapped[i].sample_count);
                expect_same_frame(plain[i].frame, overlapped[i].frame);
            }
            // The engines' latest frame and their counts of emitted frames must also match after
            // the full run.
            expect_same_frame(plain_engine->frame(), overlapped_engine->frame());
            EXPECT_EQ(plain_engine->stage_stats().frames_emitted(),
                      overlapped_engine->stage_stats().frames_emitted());
        }
    }
}

// Twenty hops go in one call and the engine is then destroyed with work still queued; the test
// passes when destruction returns without a hang or crash.
TEST(TonalityLanes, EngineDroppedWithHopsInTheRingStopsItsLanes) {
    auto engine = make_engine({cpu_latest(AnalysisProduct::TonalityHmsStereo)});
    engine->overlap_tonality();
    ASSERT_NE(engine->stages().tonality.lanes, nullptr);
    const std::vector<float> samples = stage_tests::white_noise(20 * 512, 3);
    (void)engine->process_offline_overlapped(samples, samples, 1.0f);
    engine.reset();
}

// Frames of an overlapped engine come out of the overlapped form only: the other forms would
// lose them, so they refuse, as does switching once samples went in.
TEST(TonalityLanes, OtherFormsRefuseAnOverlappedEngine) {
    const std::vector<float> hop(512, 0.0f);
    std::atomic<bool> running{true};
    auto overlapped = make_engine({cpu_latest(AnalysisProduct::TonalityHmsStereo)});
    overlapped->overlap_tonality();
    // An overlapped engine throws ContractStop from both plain forms.
    EXPECT_THROW(overlapped->process_offline(hop, hop, 1.0f), ContractStop);
    EXPECT_THROW(overlapped->process(hop, hop, 1.0f, running), ContractStop);
    auto started = make_engine({cpu_latest(AnalysisProduct::TonalityHmsStereo)});
    (void)started->process_offline(hop, hop, 1.0f);
    // Switching to the overlapped form after one plain hop also throws ContractStop.
    EXPECT_THROW(started->overlap_tonality(), ContractStop);
}

}  // namespace
}  // namespace corvanite
