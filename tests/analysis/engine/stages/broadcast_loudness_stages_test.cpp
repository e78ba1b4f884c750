/*
 * Tests the broadcast loudness stage through the engine. Helpers from the shared stage test
 * support build an engine that requests only BroadcastLoudness, feed stereo samples hop by hop
 * with run_hops, and read the BroadcastLoudnessRecord on each returned frame. The tests check
 * measured levels against ITU-R BS.1770 reference tones, the block counts after which momentary
 * and short-term values appear, and the window stamp. They also check block lengths and
 * partial-block carry-over at 44.1 kHz. Finally, they check that the stage has no state when it is
 * not requested, and that a GPU-only request advances the measurement without publishing frames.
 */
#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/stages/broadcast_loudness_state.hpp"
#include "stage_test_support.hpp"

namespace corvanite {
namespace {

using namespace stage_tests;

// The tests below count one frame per 512 samples, so this engine's hop is 512.
std::unique_ptr<AnalysisEngine> loudness_engine(float rate = 48000.0f) {
    return make_engine({cpu_latest(AnalysisProduct::BroadcastLoudness)}, rate);
}

// Outside fact (ITU-R BS.1770): a full-scale 997 Hz sine in one channel reads -3.01 LUFS.
TEST(BroadcastLoudness, FullScaleSineInOneChannel) {
    auto engine = loudness_engine();
    // Four seconds outlasts both the momentary (40 blocks) and short-term (300 blocks) windows, so
    // both values are present at the last frame.
    const std::size_t n = 48000 * 4;
    const auto tone = sine(n, 997.0, 1.0, 48000.0f);
    const std::vector<float> silence(n, 0.0f);
    const auto frames = run_hops(*engine, tone, silence);
    // 192000 samples / 512 = 375 frames.
    ASSERT_EQ(frames.size(), n / 512);  // the record is written at every hop
    const BroadcastLoudnessRecord& last = *frames.back().broadcast_loudness;
    ASSERT_TRUE(last.momentary_lufs && last.short_term_lufs);
    EXPECT_NEAR(*last.momentary_lufs, -3.01f, 0.02f);
    EXPECT_NEAR(*last.short_term_lufs, -3.01f, 0.02f);
    std::printf("997 Hz full scale, one channel: momentary %.4f LUFS, short-term %.4f LUFS\n", *last.momentary_lufs,
                *last.short_term_lufs);
}

TEST(BroadcastLoudness, OneKilohertzInBothChannels) {
    for (const double amplitude : {1.0, 0.1}) {
        auto engine = loudness_engine();
        // One second is 93 full hops, or 47616 samples, which is 99 blocks of 480: enough for the
        // momentary value but not the short-term one.
        const auto tone = sine(48000, 1000.0, amplitude, 48000.0f);
        const auto frames = run_hops(*engine, tone, tone);
        // The level follows 20 log10 of the amplitude plus a small fixed offset; amplitude 0.1
        // expects -20 + 0.007 = -19.993 LUFS.
        const float expected = static_cast<float>(20.0 * std::log10(amplitude) + 0.007);
        EXPECT_NEAR(*frames.back().broadcast_loudness->momentary_lufs, expected, 0.01f) << amplitude;
    }
}

TEST(BroadcastLoudness, ValuesAppearAfter40And300Blocks) {
    auto engine = loudness_engine();
    // 300 hops of 512 give 153600 samples, which is 320 blocks of 480.
    const std::vector<float> silence(512 * 300, 0.0f);
    const auto frames = run_hops(*engine, silence, silence);
    for (const AnalysisFrame& frame : frames) {
        const BroadcastLoudnessRecord& r = *frame.broadcast_loudness;
        // At 48 kHz a block is 480 samples, so the number of completed blocks follows from the
        // sample index alone.
        const std::uint64_t blocks = r.stamp.sample_index / 480;
        EXPECT_EQ(r.momentary_lufs.has_value(), blocks >= 40) << r.stamp.sample_index;
        EXPECT_EQ(r.short_term_lufs.has_value(), blocks >= 300) << r.stamp.sample_index;
        // Silence reads -0.691 + 10 log10(1e-15), not an absent value.
        if (r.momentary_lufs) {
            EXPECT_EQ(*r.momentary_lufs, -150.691f);
        }
        if (r.short_term_lufs) {
            EXPECT_EQ(*r.short_term_lufs, -150.691f);
        }
    }
    EXPECT_FALSE(frames[36].broadcast_loudness->momentary_lufs.has_value());  // 18944 samples: 39 blocks
    EXPECT_TRUE(frames[37].broadcast_loudness->momentary_lufs.has_value());   // 19456 samples: 40 blocks
    EXPECT_TRUE(frames.back().broadcast_loudness->short_term_lufs.has_value());
    const WindowStamp& stamp = frames.back().broadcast_loudness->stamp;
    // 19200 = 40 blocks of 480, the momentary window; the centre offset is half of it.
    EXPECT_EQ(stamp.window_length, 19200u);
    EXPECT_EQ(stamp.centre_offset, 9600u);
    EXPECT_EQ(stamp.sample_index, 512u * 300u);
    EXPECT_EQ(stamp.hop_size, 512u);
    EXPECT_EQ(stamp.fill_ratio, 1.0f);
}

TEST(BroadcastLoudness, BlocksAt44100HzAndPartialBlocksCarryOver) {
    auto engine = loudness_engine(44100.0f);
    const BroadcastLoudnessState& state = *engine->stages().broadcast_loudness.state;
    // 44100 / 100 = 441, so a block still spans 10 ms.
    EXPECT_EQ(state.block_length, 441u);
    const std::vector<float> samples(512, 0.25f);
    const auto frames = run_hops(*engine, samples, samples);
    EXPECT_EQ(state.block_count, 1u);
    // One hop of 512 completes one block of 441 and leaves 71 samples waiting for the next block.
    EXPECT_EQ(state.block_fill, 512u - 441u);
    // 40 blocks of 441 = 17640 samples.
    EXPECT_EQ(frames.back().broadcast_loudness->stamp.window_length, 17640u);
    // The stage's queued left input is emptied once the hop is processed.
    EXPECT_TRUE(engine->stages().broadcast_loudness_input.left.empty());
}

TEST(BroadcastLoudness, UnrequestedEngineHasNoStateAndRequestedRunsWithoutSpectra) {
    auto none = make_engine({cpu_latest(AnalysisProduct::HpcpStereo)});
    EXPECT_FALSE(none->stages().broadcast_loudness.state.has_value());
    EXPECT_FALSE(none->stages().broadcast_loudness_input.active);
    auto engine = loudness_engine();
    // Broadcast loudness alone builds no 8192-point STFT.
    EXPECT_FALSE(engine->stages().stft_8192.has_value());
    EXPECT_TRUE(engine->stages().broadcast_loudness_input.active);
    // A GPU-only request enables the stage but publishes nothing; the measurement still advances.
    auto quiet = make_engine({gpu_only(AnalysisProduct::BroadcastLoudness)});
    const std::vector<float> samples(1024, 0.5f);
    EXPECT_TRUE(run_hops(*quiet, samples, samples).empty());
    // 1024 samples / 480 = 2 whole blocks, counted even though no frame is returned.
    EXPECT_EQ(quiet->stages().broadcast_loudness.state->block_count, 2u);
}

}  // namespace
}  // namespace corvanite
