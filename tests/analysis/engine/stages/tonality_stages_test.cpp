/*
 * Checks the engine's tonality stage from request to published record. It covers which requests
 * and sample rates build the stage, when records appear and how their window stamps are laid out,
 * and what a calibrated tone reads. Every test builds a fresh AnalysisEngine with a 512-sample hop
 * through make_engine and feeds equal or mono stereo blocks to process_offline. It then inspects
 * the returned frames, the engine's latest frame, or the stage state directly. The tone helper
 * turns a target SPL into a digital amplitude through the engine's own calibration, so the level
 * test does not depend on that calibration's constant.
 */
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/engine.hpp"
#include "analysis/engine/engine_stages.hpp"

namespace corvanite {
namespace {

// Every engine here uses this hop; the expected stamps 512 and 4608 below follow from it.
constexpr std::uint64_t kHop = 512;

// CPU retention Latest with GPU None, so the product lands in the CPU-side frames.
AnalysisRequest latest(AnalysisProduct p) { return AnalysisRequest{Retention::Latest, Retention::None, p}; }

std::unique_ptr<AnalysisEngine> make_engine(float rate, std::vector<AnalysisRequest> requests,
                                            AnalysisConfig config = {}) {
    // Each engine gets its own StageStats, so run counters never carry over between tests.
    return std::make_unique<AnalysisEngine>(rate, kHop, std::move(requests), config, std::make_shared<StageStats>());
}

// A sine at `level_db_spl` under the engine's calibration.
std::vector<float> tone(float rate, double frequency_hz, double level_db_spl, double seconds,
                        const PsychoacousticCalibration& calibration) {
    // Worked example: at a level equal to full_scale_sine_spl the amplitude is 10^0 = 1, and every
    // 20 dB below that divides it by 10.
    const double amplitude = std::pow(10.0, (level_db_spl - calibration.full_scale_sine_spl) / 20.0);
    // The sample count is truncated to an integer: 2.0 s at 44100 Hz gives 88200 samples.
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The phase is computed in double from the sample index, so no phase error builds up over
        // a long tone.
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency_hz * static_cast<double>(i) / rate));
    }
    return out;
}

TEST(TonalityStage, ModelsFollowTheRequestAndTheRateGate) {
    // Both rates pass the rate gate, and the loop expects the same 53 band centres at each, so the
    // band grid does not depend on the rate.
    for (const float rate : {48000.0f, 44100.0f}) {
        auto engine = make_engine(rate, {latest(AnalysisProduct::TonalityHmsStereo)});
        EXPECT_TRUE(engine->stages().tonality.block.has_value()) << rate;
        EXPECT_TRUE(engine->stages().tonality_input.active);
        EXPECT_TRUE(engine->stages().ear_split.has_value());
        ASSERT_NE(engine->stages().tonality.band_centres, nullptr);
        ASSERT_EQ(engine->stages().tonality.band_centres->size(), 53u);
        EXPECT_NEAR((*engine->stages().tonality.band_centres)[0], 41.0091f, 1e-3f);
        EXPECT_NEAR((*engine->stages().tonality.band_centres)[52], 18427.6988f, 1e-2f);
    }
    // 44099 Hz fails the rate gate, so neither the block nor the tonality input is built.
    auto odd = make_engine(44099.0f, {latest(AnalysisProduct::TonalityHmsStereo)});
    EXPECT_FALSE(odd->stages().tonality.block.has_value());
    EXPECT_FALSE(odd->stages().tonality_input.active);
    const std::vector<float> silence(4096, 0.0f);
    // 4096 samples are 8 hops, and with tonality gated off and nothing else requested no frame
    // comes out at all.
    EXPECT_TRUE(odd->process_offline(silence, silence, 1.0f).frames.empty());
    EXPECT_FALSE(odd->frame().tonality_hms.has_value());

    auto none = make_engine(48000.0f, {latest(AnalysisProduct::SpectralPeaksStereo)});
    EXPECT_FALSE(none->stages().tonality.block.has_value());
}

TEST(TonalityStage, PublishesTheNewestPairOnTheAnalysersSchedule) {
    auto engine = make_engine(48000.0f, {latest(AnalysisProduct::TonalityHmsStereo)});
    const std::vector<float> hop(kHop, 0.0f);
    std::vector<std::uint64_t> written_at;
    std::vector<std::uint64_t> frame_of;
    // 20 hops of 512 cover samples up to 10240.
    for (int h = 0; h < 20; ++h) {
        const auto output = engine->process_offline(hop, hop, 1.0f);
        if (!output.frames.empty()) {
            ASSERT_EQ(output.frames.size(), 1u);
            const auto& record = output.frames[0].tonality_hms;
            ASSERT_TRUE(record.has_value());
            written_at.push_back(record->stamp.sample_index);
            // F from the centre: centre = 256 F - 4096 at 48 kHz.
            frame_of.push_back(static_cast<std::uint64_t>((record->stamp.centre_index + 4096) / 256));
        }
    }
    // The first record comes out after the first hop. After that, one comes every 2048 samples
    // (four hops) from sample 4096 on.
    EXPECT_EQ(written_at, (std::vector<std::uint64_t>{512, 4096, 6144, 8192, 10240}));
    // Traced: the record written at sample 4096 has centre -2048, and (-2048 + 4096) / 256 = 8. So
    // frames advance by 8 between records, which is 8 × 256 = 2048 samples.
    EXPECT_EQ(frame_of, (std::vector<std::uint64_t>{0, 8, 16, 24, 32}));
}

TEST(TonalityStage, FirstHopStampAt48kHz) {
    auto engine = make_engine(48000.0f, {latest(AnalysisProduct::TonalityHmsStereo)});
    const std::vector<float> hop(kHop, 0.0f);
    engine->process_offline(hop, hop, 1.0f);
    ASSERT_TRUE(engine->frame().tonality_hms.has_value());
    const auto& record = *engine->frame().tonality_hms;
    EXPECT_EQ(record.stamp.sample_index, 512u);
    EXPECT_EQ(record.stamp.window_length, 8192u);
    // Frame 0 is centred half of its 8192-sample window before the stream starts.
    EXPECT_EQ(record.stamp.centre_index, -4096);
    // centre_offset = sample_index - centre_index = 512 - (-4096) = 4608.
    EXPECT_EQ(record.stamp.centre_offset, 4608u);
    EXPECT_EQ(record.stamp.hop_size, kHop);
    EXPECT_EQ(record.stamp.sample_rate_hz, 48000.0f);
    // Frame 0's window spans samples -8192 to 0, so none of it holds real input.
    EXPECT_EQ(record.stamp.fill_ratio, 0.0f);
    // Pointer equality: the record shares the stage's band-centre array rather than holding its
    // own.
    EXPECT_EQ(record.band_centres_hz, engine->stages().tonality.band_centres);
    ASSERT_NE(record.left.specific_tonality, nullptr);
    EXPECT_EQ(record.left.specific_tonality->size(), 53u);
}

TEST(TonalityStage, StampsFollowTheEngineRate) {
    // 44100 Hz: W = round(7526.4) = 7526; frame 100 sits at round(100 * 256 / 48000 * 44100) = 23520.
    const WindowStamp stamp = tonality_stamp(100, 30000, 7, kHop, 44100.0f);
    EXPECT_EQ(stamp.window_length, 7526u);
    EXPECT_EQ(stamp.centre_index, 7 + 23520 - 3763);
    // 30000 - 23764 = 6236.
    EXPECT_EQ(stamp.centre_offset, static_cast<std::uint64_t>(30000 - (7 + 23520 - 3763)));
    // That window, 19764 ± 3763, lies wholly at non-negative samples.
    EXPECT_EQ(stamp.fill_ratio, 1.0f);
    // At 48 kHz, frame 16's centre is 16 × 256 - 4096 = 0, so half of its window lies before the
    // stream starts.
    EXPECT_FLOAT_EQ(tonality_stamp(16, 6144, 0, kHop, 48000.0f).fill_ratio, 0.5f);
}

// Outside fact, through the engine's calibration: a 1 kHz tone at 40 dB SPL reads about
// 1 tu_HMS; with a mono source the right ear hears silence.
TEST(TonalityStage, ToneReadsOneTonalityUnitAndMonoSourceSilencesTheRightEar) {
    AnalysisConfig config;
    // MonoSource presentation: the left channel feeds the left ear and the right ear gets silence,
    // as asserted below.
    config.presentation = Presentation::MonoSource;
    auto engine = make_engine(44100.0f, {latest(AnalysisProduct::TonalityHmsStereo)}, config);
    // Two seconds give many hops, so the window is full by the last published record.
    const auto samples = tone(44100.0f, 1000.0, 40.0, 2.0, engine->setup().calibration);
    engine->process_offline(samples, samples, 1.0f);
    ASSERT_TRUE(engine->frame().tonality_hms.has_value());
    const auto& record = *engine->frame().tonality_hms;
    std::printf("engine, 1 kHz at 40 dB SPL, 44100 Hz: T = %.4f tu_HMS at %.2f Hz\n", record.left.tonality,
                record.left.dominant_frequency_hz);
    EXPECT_NEAR(record.left.tonality, 1.0f, 0.1f);
    EXPECT_NEAR(record.left.dominant_frequency_hz, 1000.0f, 3.0f);
    EXPECT_GT(record.left.mean_tonality, 0.5f);
    // The right-ear checks use exact equality, not a tolerance.
    EXPECT_EQ(record.right.tonality, 0.0f);
    EXPECT_EQ(record.right.dominant_frequency_hz, 0.0f);
    for (const float v : *record.right.specific_tonality) EXPECT_EQ(v, 0.0f);
}

TEST(TonalityStage, GpuOnlyRequestRunsTheAnalysersWithoutPublishing) {
    // GPU-only retention: the stage is built and runs, but nothing goes into CPU frames.
    auto engine = make_engine(48000.0f, {AnalysisRequest{Retention::None, Retention::Latest,
                                                          AnalysisProduct::TonalityHmsStereo}});
    ASSERT_TRUE(engine->stages().tonality.block.has_value());
    const std::vector<float> samples(8192, 0.0f);
    const auto output = engine->process_offline(samples, samples, 1.0f);
    EXPECT_TRUE(output.frames.empty());
    EXPECT_FALSE(engine->frame().tonality_hms.has_value());
    // At 8192 samples, frames 0 to 24 are complete, which matches the earlier schedule where frame
    // 24 arrives at sample 8192. So 25 is the next frame to make.
    EXPECT_EQ(engine->stages().tonality.block->left.frame_index, 25u);  // frames 0 ... 24 made and drained
    EXPECT_TRUE(engine->stages().tonality.block->left_pending.empty());
}

}  // namespace
}  // namespace corvanite
