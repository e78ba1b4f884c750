/*
 * Tests SegmentKernels, a set of two kernels: stats, which returns a segment's highest and lowest
 * values, its sum and a silence flag, and remove_mean, which writes values shifted by a given
 * mean. It covers the scalar, AVX2 and runtime-selected forms. The forms must agree exactly except
 * for the sum, and silence must mean every value compares equal to zero.
 */
#include "analysis/tonality/core/segment_stats.hpp"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite::tonality {
namespace {

// The vector form finds the same extremes and zero test and the same differences as the
// scalar form; only its sum may round differently.
TEST(SegmentKernels, VectorFormAgreesWithScalarForm) {
    // The AVX2 form is compared only where the CPU can run it.
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    const SegmentKernels scalar = scalar_segment_kernels();
    const SegmentKernels vector = avx2_segment_kernels();
    std::mt19937 rng(4);
    std::normal_distribution<double> noise(0.0, 1.0);
    // Lengths of 1, 7, 49 and 2044, so short inputs and leftover tails are exercised.
    for (const std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{49}, std::size_t{2044}}) {
        SCOPED_TRACE(n);
        std::vector<double> values(n);
        for (auto& v : values) v = noise(rng);
        const SegmentStats s = scalar.stats(values.data(), n);
        const SegmentStats v = vector.stats(values.data(), n);
        EXPECT_EQ(v.highest, s.highest);
        EXPECT_EQ(v.lowest, s.lowest);
        EXPECT_FALSE(v.silent);
        // The tolerance grows with n, as summing in a different order rounds differently.
        EXPECT_NEAR(v.sum, s.sum, 1e-12 * static_cast<double>(n));

        std::vector<double> out_s(n), out_v(n);
        scalar.remove_mean(values.data(), 0.25, out_s.data(), n);
        vector.remove_mean(values.data(), 0.25, out_v.data(), n);
        // The shifted values must match element for element.
        EXPECT_EQ(out_v, out_s);
    }
}

TEST(SegmentKernels, ZerosAreSilentAndOneNonZeroValueAnywhereIsNot) {
    // The selected form must behave like the scalar one for silence, whichever form it picks.
    for (const SegmentKernels& kernels : {scalar_segment_kernels(), select_segment_kernels()}) {
        for (const std::size_t n : {std::size_t{1}, std::size_t{9}, std::size_t{40}}) {
            std::vector<double> values(n, 0.0);
            // Negative zero compares equal to zero, so it still counts as silent.
            values[0] = -0.0;
            EXPECT_TRUE(kernels.stats(values.data(), n).silent) << n;
            for (std::size_t at = 0; at < n; ++at) {
                auto one = values;
                // A single tiny non-zero value at any position, including the last ones, must
                // clear the flag.
                one[at] = 1e-300;
                EXPECT_FALSE(kernels.stats(one.data(), n).silent) << n << " " << at;
                // NaN at any position must also count as non-silent.
                one[at] = std::nan("");
                EXPECT_FALSE(kernels.stats(one.data(), n).silent) << n << " " << at;
            }
        }
    }
}

}  // namespace
}  // namespace corvanite::tonality
