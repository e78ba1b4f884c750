/*
 * Checks that the vector resonator routines, resonate_four_avx2 for four channels and
 * resonate_bands_avx2 and resonate_bands_avx512 for any count, match ResonatorChannel::process run
 * channel by channel. Each test builds two identical sets of channels, feeds both the same random
 * blocks of uneven lengths, including 1 and 0 samples, and then compares every output sample and
 * the channels' kept state bit for bit. Forms the processor does not support are skipped.
 */
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/tonality/frontend/resonator_channel.hpp"

namespace corvanite::tonality {
namespace {

// Compares bit patterns rather than values, so a differing sign of zero or NaN also fails; an
// ASSERT failure on sizes or samples leaves the helper at once, skipping the state checks for that
// and all later channels.
void expect_same_channels(const std::vector<ResonatorChannel>& alone, const std::vector<BandSignal>& alone_out,
                          const std::vector<ResonatorChannel>& together,
                          const std::vector<BandSignal>& together_out) {
    // The loop runs over alone.size(), so the other three vectors must hold at least as many
    // entries.
    for (std::size_t c = 0; c < alone.size(); ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        ASSERT_EQ(alone_out[c].size(), together_out[c].size());
        for (std::size_t i = 0; i < alone_out[c].size(); ++i) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(alone_out[c][i]), std::bit_cast<std::uint64_t>(together_out[c][i]))
                << "sample " << i;
        }
        // Five entries of each channel's complex output history are compared, real and imaginary
        // parts separately, so the next call would start from the same state.
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(alone[c].output_history[k].re),
                      std::bit_cast<std::uint64_t>(together[c].output_history[k].re));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(alone[c].output_history[k].im),
                      std::bit_cast<std::uint64_t>(together[c].output_history[k].im));
        }
        // The input history is compared as a whole with ==.
        EXPECT_EQ(alone[c].input_history, together[c].input_history);
    }
}

// The vector forms must equal the channels run alone bit for bit, outputs and state, across
// calls of uneven lengths.
TEST(ResonateFour, VectorFormEqualsTheChannelsRunAlone) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(12);
    std::normal_distribution<double> noise(0.0, 0.3);
    // Channels are bands first to first+3, so 49 runs bands 49 to 52.
    for (const std::size_t first : {std::size_t{0}, std::size_t{20}, std::size_t{49}}) {
        SCOPED_TRACE(first);
        std::vector<ResonatorChannel> alone, together;
        for (std::size_t c = 0; c < 4; ++c) {
            alone.push_back(ResonatorChannel::create(first + c));
            together.push_back(ResonatorChannel::create(first + c));
        }
        std::vector<BandSignal> alone_out(4), together_out(4);
        // Blocks of 1, 511, 1700 and then 0 samples go to both routes in the same order, so the
        // vector form must carry state across calls and accept an empty block.
        for (const std::size_t length : {std::size_t{1}, std::size_t{511}, std::size_t{1700}, std::size_t{0}}) {
            std::vector<double> samples(length);
            for (auto& v : samples) v = noise(rng);
            for (std::size_t c = 0; c < 4; ++c) alone[c].process(samples, alone_out[c]);
            // One call runs all four channels on the same samples, each writing to its own output.
            resonate_four_avx2(together.data(), samples, together_out.data());
        }
        expect_same_channels(alone, alone_out, together, together_out);
    }
}

// Channel counts that leave partial passes; the last case feeds one channel alone first, so
// that the input histories differ.
TEST(ResonateBands, VectorFormsEqualTheChannelsRunAlone) {
    struct Form {
        const char* name;
        ResonateBandsFn fn;
        bool supported;
    };
    // The AVX-512 form is listed only when avx512f is reported; the AVX2 form only with avx2.
    const Form forms[] = {{"avx2", &resonate_bands_avx2, __builtin_cpu_supports("avx2") != 0},
                          {"avx512", &resonate_bands_avx512, __builtin_cpu_supports("avx512f") != 0}};
    for (const Form& form : forms) {
        if (!form.supported) continue;
        for (const std::size_t count : {std::size_t{5}, std::size_t{16}, std::size_t{53}}) {
            for (const bool diverge : {false, true}) {
                SCOPED_TRACE(testing::Message() << form.name << ", " << count << " channels, diverging " << diverge);
                // The generator is reseeded with 7 for every form, count and diverge case, so each
                // case sees the same noise.
                std::mt19937 rng(7);
                std::normal_distribution<double> noise(0.0, 0.3);
                std::vector<ResonatorChannel> alone, together;
                for (std::size_t c = 0; c < count; ++c) {
                    // Channels are created for bands 0 to count-1, so a count of 53 covers bands 0
                    // to 52.
                    alone.push_back(ResonatorChannel::create(c));
                    together.push_back(ResonatorChannel::create(c));
                }
                std::vector<BandSignal> alone_out(count), together_out(count);
                // Both routes feed the last channel two extra samples before the shared blocks, so
                // its histories differ from the other channels' and the vector form must keep them
                // per channel.
                if (diverge) {
                    const std::vector<double> extra = {0.25, -0.5};
                    alone[count - 1].process(extra, alone_out[count - 1]);
                    together[count - 1].process(extra, together_out[count - 1]);
                }
                for (const std::size_t length : {std::size_t{1}, std::size_t{511}, std::size_t{700}, std::size_t{0}}) {
                    std::vector<double> samples(length);
                    for (auto& v : samples) v = noise(rng);
                    for (std::size_t c = 0; c < count; ++c) alone[c].process(samples, alone_out[c]);
                    // Unlike resonate_four_avx2, the band forms take the channel count explicitly.
                    form.fn(together.data(), count, samples, together_out.data());
                }
                expect_same_channels(alone, alone_out, together, together_out);
            }
        }
    }
}

}  // namespace
}  // namespace corvanite::tonality
