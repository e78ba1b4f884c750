/*
 * Checks the rational resampler that converts accepted input rates to 48000 Hz. resampling_factors
 * must give the expected up and down factors for accepted rates, while supports_input_rate and
 * RationalResampler::create must agree with it on accepting or rejecting a rate. The remaining
 * tests check the polyphase tap layout at 44100 and 96000 Hz, the passthrough at 48000 Hz, the
 * output count per input block, identical output however the stream is split into pushes with a
 * bounded history, and the level of a 1 kHz sine.
 */
#include "analysis/tonality/resample/rational_resampler.hpp"

#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/tonality/resample/resampling_factors.hpp"
#include "analysis/tonality/resample/supports_input_rate.hpp"

namespace corvanite::tonality {
namespace {

// Expected factors for one input rate; each row satisfies rate × up / down = 48000, for example
// 44100 × 160 / 147 = 48000.
struct RateCase {
    double rate_hz;
    std::uint64_t up;
    std::uint64_t down;
};

TEST(ResamplingFactors, AcceptedRatesGiveTheirFactors) {
    // Down-sampling rates keep an up factor of 1 (96000 / 2) and odd rates need both factors, for
    // example 1000000 × 6 / 125 = 48000.
    const RateCase cases[] = {
        {48000.0, 1, 1},  {44100.0, 160, 147}, {22050.0, 320, 147}, {11025.0, 640, 147},
        {96000.0, 1, 2},  {192000.0, 1, 4},    {8000.0, 6, 1},      {1000000.0, 6, 125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate_hz);
        const auto factors = resampling_factors(c.rate_hz);
        ASSERT_TRUE(factors.has_value());
        EXPECT_EQ(factors->up, c.up);
        EXPECT_EQ(factors->down, c.down);
        EXPECT_TRUE(supports_input_rate(c.rate_hz));
        EXPECT_TRUE(RationalResampler::create(c.rate_hz).has_value());
    }
}

TEST(ResamplingFactors, RejectsRatesOutsideTheGate) {
    // The rejected rates cover zero, a negative rate, NaN, infinity, a non-integer rate, 2^32, the
    // integer 44101 and the smallest denormal, and each must fail all three checks.
    const double rejected[] = {0.0,
                               -44100.0,
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               44100.5,
                               4294967296.0,
                               44101.0,
                               std::numeric_limits<double>::denorm_min()};
    for (const double rate : rejected) {
        SCOPED_TRACE(rate);
        EXPECT_FALSE(supports_input_rate(rate));
        EXPECT_FALSE(RationalResampler::create(rate).has_value());
    }
}

// Each of the 160 phases holds 20 or 21 taps and the total is 3201 = 160 × 20 + 1, so exactly one
// phase has 21 taps, which is max_phase_len.
TEST(RationalResampler, At44100HzDeals3201TapsInto160Phases) {
    const auto resampler = RationalResampler::create(44100.0);
    ASSERT_TRUE(resampler);
    ASSERT_EQ(resampler->phases.size(), 160u);
    std::size_t taps = 0;
    for (const auto& phase : resampler->phases) {
        EXPECT_TRUE(phase.size() == 20 || phase.size() == 21);
        taps += phase.size();
    }
    EXPECT_EQ(taps, 3201u);
    EXPECT_EQ(resampler->max_phase_len, 21u);
}

TEST(RationalResampler, At48000HzPassesTheInputUnchanged) {
    auto resampler = RationalResampler::create(48000.0);
    // At 48000 Hz create sets passthrough, and push must copy the input exactly, with no filtering
    // or delay.
    ASSERT_TRUE(resampler && resampler->passthrough);
    const std::vector<double> input = {0.25, -1.0, 3.5, 0.0, 7.0};
    std::vector<double> output;
    resampler->push(input, output);
    EXPECT_EQ(output, input);
}

TEST(RationalResampler, At96000HzHalvesTheRateWithUnitGainAtDc) {
    auto resampler = RationalResampler::create(96000.0);
    ASSERT_TRUE(resampler);
    // With an up factor of 1 there is a single phase, holding all 41 taps.
    ASSERT_EQ(resampler->phases.size(), 1u);
    EXPECT_EQ(resampler->phases[0].size(), 41u);
    const std::vector<double> input(1000, 0.75);
    std::vector<double> output;
    resampler->push(input, output);
    // Halving 1000 constant inputs gives 500 outputs; the last one must equal the input's 0.75 to
    // within 1e-9, which is unit gain at DC.
    ASSERT_EQ(output.size(), 500u);
    EXPECT_NEAR(output.back(), 0.75, 1e-9);
}

TEST(RationalResampler, At44100HzMakes160OutputsPer147Inputs) {
    auto resampler = RationalResampler::create(44100.0);
    ASSERT_TRUE(resampler);
    std::vector<double> output;
    // 100 blocks of 147 inputs must give 100 × 160 = 16000 outputs in the first push itself, so
    // push does not hold back outputs at the start; another 147 inputs then give exactly 160.
    const std::vector<double> input(147 * 100, 0.0);
    resampler->push(input, output);
    const std::size_t before = output.size();
    output.clear();
    resampler->push(std::vector<double>(147, 0.0), output);
    EXPECT_EQ(before, 16000u);
    EXPECT_EQ(output.size(), 160u);
}

TEST(RationalResampler, AnySplitIntoBlocksGivesTheSameOutput) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> stream(20000);
    for (auto& v : stream) v = noise(rng);

    for (const double rate : {44100.0, 96000.0, 8000.0, 22050.0}) {
        SCOPED_TRACE(rate);
        auto whole = RationalResampler::create(rate);
        std::vector<double> expected;
        whole->push(stream, expected);

        for (const std::size_t max_block : {std::size_t{1}, std::size_t{7}, std::size_t{512}, std::size_t{3001}}) {
            auto split = RationalResampler::create(rate);
            // Block lengths are drawn from 0 to max_block, so zero-length pushes happen as well; a
            // max_block of 1 feeds one sample or none per push.
            std::uniform_int_distribution<std::size_t> length(0, max_block);
            std::vector<double> got;
            std::vector<double> part;
            std::size_t at = 0;
            while (at < stream.size()) {
                // The last block is cut to what is left of the stream.
                const std::size_t n = std::min(length(rng), stream.size() - at);
                // part is cleared before each push and then appended to got, so the comparison
                // does not depend on whether push clears its output first.
                part.clear();
                split->push(std::span<const double>(stream).subspan(at, n), part);
                got.insert(got.end(), part.begin(), part.end());
                at += n;
            }
            EXPECT_EQ(got, expected) << "max block " << max_block;
            // The kept history stays bounded by the filter's reach.
            EXPECT_LE(split->history.size(), split->max_phase_len + max_block);
        }
    }
}

TEST(RationalResampler, A1kHzSineAt44100HzKeepsItsLevel) {
    auto resampler = RationalResampler::create(44100.0);
    std::vector<double> input(44100);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = std::sin(2.0 * 3.141592653589793 * 1000.0 * static_cast<double>(i) / 44100.0);
    }
    std::vector<double> output;
    resampler->push(input, output);
    // 44100 inputs at 160 / 147 give 44100 × 160 / 147 = 48000 outputs.
    ASSERT_EQ(output.size(), 48000u);
    // Skip the start-up; the pass band is flat to well within a percent at 1 kHz.
    double power = 0.0;
    // The first 4800 outputs, one tenth of a second at 48000 Hz, are left out; the expected RMS of
    // a unit sine is sqrt(0.5).
    for (std::size_t i = 4800; i < 48000; ++i) power += output[i] * output[i];
    const double rms = std::sqrt(power / (48000.0 - 4800.0));
    EXPECT_NEAR(rms, std::sqrt(0.5), 0.005);
}

}  // namespace
}  // namespace corvanite::tonality
