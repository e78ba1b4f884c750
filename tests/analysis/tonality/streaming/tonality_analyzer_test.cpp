/*
 * Tests drive TonalityAnalyzer through `run`, which feeds a signal in blocks of a chosen size and,
 * after each call, copies and then clears the analyser's public `frames` vector. Each call appends
 * its output there. The tests cover the input-rate gate, the frame schedule on silence,
 * calibration against a 1 kHz tone at 40 dB SPL, near-zero tonality for white noise, agreement
 * between 44100 Hz and 48000 Hz input, and frames that stay the same whatever the block size.
 * `sine` builds calibrated tones and `mean_tonality` averages T over the settled part.
 */
#include "analysis/tonality/tonality_analyzer.hpp"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/contract.hpp"

namespace corvanite::tonality {
namespace {

constexpr double kPi = 3.141592653589793;
// A digital full-scale sine reads 100 dB SPL: amplitude 1 is RMS 2 Pa.
constexpr double kFullScaleSineSpl = 100.0;
// 10^(100/20) = 1e5 times this constant gives about 2.83 pascals per unit of amplitude, the scale
// passed to `create`, so a sine at amplitude 1 peaks at 2.83 Pa.
const double kPascalScale = std::pow(10.0, kFullScaleSineSpl / 20.0) * 2.8284271247461906e-5;

std::vector<float> sine(double rate_hz, double frequency_hz, double level_db_spl, double seconds) {
    // Level is taken relative to full scale: 40 dB SPL gives 10^(-60/20) = 0.001.
    const double amplitude = std::pow(10.0, (level_db_spl - kFullScaleSineSpl) / 20.0);
    // The length truncates rate times seconds: 48000 * 3 gives 144000 samples.
    std::vector<float> samples(static_cast<std::size_t>(rate_hz * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The phase is computed from the index in double for each sample rather than accumulated,
        // so it does not drift over long signals.
        samples[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * frequency_hz * static_cast<double>(i) / rate_hz));
    }
    return samples;
}

// The block sizes need not divide the signal; every frame a call produces is collected once, in
// order, before the vector is cleared for the next call.
std::vector<TonalityFrame> run(double rate_hz, const std::vector<float>& samples, std::size_t block) {
    auto analyzer = TonalityAnalyzer::create(0, kPascalScale, static_cast<float>(rate_hz));
    std::vector<TonalityFrame> frames;
    for (std::size_t at = 0; at < samples.size(); at += block) {
        // The last block is whatever remains: 144000 samples in blocks of 512 give 281 full blocks
        // and one of 128.
        const std::size_t n = std::min(block, samples.size() - at);
        analyzer.process(std::span<const float>(samples).subspan(at, n));
        frames.insert(frames.end(), analyzer.frames.begin(), analyzer.frames.end());
        analyzer.frames.clear();
    }
    return frames;
}

// Mean of T over the frames from `first_s` seconds on.
double mean_tonality(const std::vector<TonalityFrame>& frames, double first_s) {
    double sum = 0.0;
    std::size_t count = 0;
    for (const auto& f : frames) {
        // The time always assumes 256 samples per frame at 48000 Hz, even for 44100 Hz runs; with
        // first_s 1.0 the cut lies at index 187.5, so frames from 188 on are counted.
        if (static_cast<double>(f.frame_index) * 256.0 / 48000.0 >= first_s) {
            sum += f.tonality;
            ++count;
        }
    }
    // When no frame qualifies, this returns 0 instead of dividing by zero.
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

TEST(TonalityAnalyzer, RefusesARateOutsideTheGate) {
    // `create` must throw ContractStop for 44101 Hz; FAIL is reached only if it returns.
    try {
        (void)TonalityAnalyzer::create(0, 1.0, 44101.0f);
        FAIL() << "no stop";
    } catch (const ContractStop& stop) {
        EXPECT_EQ(std::string(stop.what()), "unsupported tonality input rate 44101 Hz (gate with supports_input_rate)");
    }
}

// On silence every field must be exactly zero, and the frames must still arrive on their fixed
// sample schedule.
TEST(TonalityAnalyzer, SilenceGivesZeroFramesOnSchedule) {
    auto analyzer = TonalityAnalyzer::create(0, kPascalScale, 48000.0f);
    // Even an empty call emits frame 0.
    analyzer.process({});
    ASSERT_EQ(analyzer.frames.size(), 1u);  // block 0 of every group, frame 0
    EXPECT_EQ(analyzer.frames[0].frame_index, 0u);
    analyzer.frames.clear();

    const std::vector<float> silence(8192, 0.0f);
    // 4095 samples make nothing; the 4096th makes frames 1 to 8.
    analyzer.process(std::span<const float>(silence).first(4095));
    EXPECT_TRUE(analyzer.frames.empty());
    analyzer.process(std::span<const float>(silence).first(1));
    ASSERT_EQ(analyzer.frames.size(), 8u);
    EXPECT_EQ(analyzer.frames.front().frame_index, 1u);
    EXPECT_EQ(analyzer.frames.back().frame_index, 8u);
    analyzer.frames.clear();
    // Once started, eight frames follow every 2048 samples: 2047 give nothing, and the 2048th
    // gives frames 9 to 16.
    analyzer.process(std::span<const float>(silence).first(2047));
    EXPECT_TRUE(analyzer.frames.empty());
    analyzer.process(std::span<const float>(silence).first(1));
    ASSERT_EQ(analyzer.frames.size(), 8u);
    EXPECT_EQ(analyzer.frames.back().frame_index, 16u);

    for (const auto& f : analyzer.frames) {
        EXPECT_EQ(f.tonality, 0.0);
        EXPECT_EQ(f.dominant_frequency_hz, 0.0);
        EXPECT_EQ(f.mean_tonality, 0.0);
        EXPECT_EQ(f.ewma_tonality, 0.0);
        for (const float v : f.specific_tonality) EXPECT_EQ(v, 0.0f);
    }
}

// Outside fact: ECMA-418-2 calibrates its tonality so that a 1 kHz tone at 40 dB SPL reads
// 1 tu_HMS.
TEST(TonalityAnalyzer, A1kHzToneAt40DbSplReadsAboutOneTonalityUnit) {
    // Three seconds at 48 kHz, fed in blocks of 512.
    const auto frames = run(48000.0, sine(48000.0, 1000.0, 40.0, 3.0), 512);
    ASSERT_GT(frames.size(), 400u);
    const double t = mean_tonality(frames, 1.0);
    std::printf("1 kHz at 40 dB SPL: mean T = %.4f tu_HMS, dominant %.3f Hz, running mean %.4f, ewma %.4f\n", t,
                frames.back().dominant_frequency_hz, frames.back().mean_tonality, frames.back().ewma_tonality);
    // The average starts at 1 s, so the start-up frames do not pull it down.
    EXPECT_NEAR(t, 1.0, 0.1);
    for (const auto& f : frames) {
        // The dominant frequency is checked only from frame 187, about the 1 s mark, and must be
        // within 3 Hz of the tone.
        if (f.frame_index >= 187) {
            EXPECT_NEAR(f.dominant_frequency_hz, 1000.0, 3.0) << f.frame_index;
        }
    }
    EXPECT_GT(frames.back().mean_tonality, 0.5);
    EXPECT_GT(frames.back().ewma_tonality, 0.5);
}

// Outside fact: broadband noise has (almost) no tonality.
TEST(TonalityAnalyzer, WhiteNoiseReadsAboutZero) {
    // The fixed seed makes the noise, and so the result, repeat from run to run.
    std::mt19937 rng(21);
    std::normal_distribution<float> noise(0.0f, 0.05f);  // about 71 dB SPL overall
    std::vector<float> samples(48000 * 3);
    for (auto& v : samples) v = noise(rng);
    const auto frames = run(48000.0, samples, 512);
    const double t = mean_tonality(frames, 1.0);
    std::printf("white noise: mean T = %.4f tu_HMS\n", t);
    EXPECT_LT(t, 0.1);
}

// The same 1 kHz tone at both supported rates must give mean T within 0.02, and final dominant
// frequencies within 3 Hz.
TEST(TonalityAnalyzer, The44100HzInputReadsLikeThe48000HzInput) {
    const auto at48 = run(48000.0, sine(48000.0, 1000.0, 40.0, 3.0), 512);
    const auto at44 = run(44100.0, sine(44100.0, 1000.0, 40.0, 3.0), 512);
    const double t48 = mean_tonality(at48, 1.0);
    const double t44 = mean_tonality(at44, 1.0);
    std::printf("1 kHz at 40 dB SPL: 48000 Hz T = %.5f, 44100 Hz T = %.5f\n", t48, t44);
    EXPECT_NEAR(t44, t48, 0.02);
    EXPECT_NEAR(at44.back().dominant_frequency_hz, at48.back().dominant_frequency_hz, 3.0);
}

// Block sizes of 1 and 100000 (more than the 44100 samples, so one call) must match 512-sample
// blocks exactly; EXPECT_EQ on floating values shows any dependence on call boundaries.
TEST(TonalityAnalyzer, AnyBlockSizeGivesTheSameFrames) {
    std::mt19937 rng(2);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    // Noise is added to the tone so the comparison does not rest on an ideal spectrum.
    auto samples = sine(44100.0, 700.0, 60.0, 1.0);
    for (auto& v : samples) v += noise(rng);
    const auto reference = run(44100.0, samples, 512);
    for (const std::size_t block : {std::size_t{1}, std::size_t{100000}}) {
        const auto frames = run(44100.0, samples, block);
        ASSERT_EQ(frames.size(), reference.size()) << block;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].frame_index, reference[i].frame_index);
            EXPECT_EQ(frames[i].tonality, reference[i].tonality);
            EXPECT_EQ(frames[i].dominant_frequency_hz, reference[i].dominant_frequency_hz);
            EXPECT_EQ(frames[i].ewma_tonality, reference[i].ewma_tonality);
            EXPECT_EQ(frames[i].specific_tonality, reference[i].specific_tonality);
        }
    }
}

}  // namespace
}  // namespace corvanite::tonality
