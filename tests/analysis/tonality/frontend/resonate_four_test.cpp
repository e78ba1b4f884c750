#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/tonality/frontend/resonator_channel.hpp"

namespace corvanite::tonality {
namespace {

// The four-channel vector form must equal four single-channel runs bit for bit, outputs and
// state, across calls of uneven lengths.
TEST(ResonateFour, VectorFormEqualsTheChannelsRunAlone) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(12);
    std::normal_distribution<double> noise(0.0, 0.3);
    for (const std::size_t first : {std::size_t{0}, std::size_t{20}, std::size_t{49}}) {
        SCOPED_TRACE(first);
        std::vector<ResonatorChannel> alone, together;
        for (std::size_t c = 0; c < 4; ++c) {
            alone.push_back(ResonatorChannel::create(first + c));
            together.push_back(ResonatorChannel::create(first + c));
        }
        std::vector<std::vector<double>> alone_out(4), together_out(4);
        for (const std::size_t length : {std::size_t{1}, std::size_t{511}, std::size_t{1700}, std::size_t{0}}) {
            std::vector<double> samples(length);
            for (auto& v : samples) v = noise(rng);
            for (std::size_t c = 0; c < 4; ++c) alone[c].process(samples, alone_out[c]);
            resonate_four_avx2(together.data(), samples, together_out.data());
        }
        for (std::size_t c = 0; c < 4; ++c) {
            ASSERT_EQ(alone_out[c].size(), together_out[c].size());
            for (std::size_t i = 0; i < alone_out[c].size(); ++i) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(alone_out[c][i]), std::bit_cast<std::uint64_t>(together_out[c][i]))
                    << "channel " << c << " sample " << i;
            }
            for (std::size_t k = 0; k < 5; ++k) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(alone[c].output_history[k].re),
                          std::bit_cast<std::uint64_t>(together[c].output_history[k].re));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(alone[c].output_history[k].im),
                          std::bit_cast<std::uint64_t>(together[c].output_history[k].im));
            }
            EXPECT_EQ(alone[c].input_history, together[c].input_history);
        }
    }
}

}  // namespace
}  // namespace corvanite::tonality
