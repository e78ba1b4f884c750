/*
 * Tests acf_via_fft and acfs_via_fft, which fill an output span with a band block's normalised
 * autocorrelation scaled by the band's loudness above its threshold. Both read an FftFilter built
 * for a block length and a lag count. The results are checked against a direct lag-by-lag sum over
 * the rectified block, against the same call through a 2N-point filter, and against each band run
 * alone when bands share one complex transform. An output span longer than the filter's lag limit
 * must stop with ContractStop, and band_specific_loudness must rise with pressure.
 */
#include "analysis/tonality/core/acf.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/tonality/core/band_groups.hpp"
#include "core/contract.hpp"

namespace corvanite::tonality {
namespace {

TEST(AcfViaFft, ABlockOfZerosGivesZeros) {
    auto filter = FftFilter::create(1024, 564);
    const std::vector<double> block(1024, 0.0);
    // Prefilled with 1.0, so the zeros checked below can only come from the call writing every
    // entry.
    std::vector<double> out(564, 1.0);
    acf_via_fft(block, 30, filter, out);
    for (const double v : out) EXPECT_EQ(v, 0.0);
    // Zero pressure must give zero loudness.
    EXPECT_EQ(band_specific_loudness(0.0), 0.0);
}

TEST(AcfViaFft, EqualsTheDirectNormalisedAutocorrelationTimesLoudness) {
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<double> block(2048);
    for (auto& v : block) v = noise(rng);
    auto filter = FftFilter::create(2048, 1114);
    std::vector<double> out(1114);
    acf_via_fft(block, 20, filter, out);

    // The reference takes the block with negative samples clipped to zero.
    std::vector<double> r(block.size());
    double squares = 0.0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        r[i] = std::max(block[i], 0.0);
        squares += r[i] * r[i];
    }
    // Loudness of sqrt(2 * sum of squares / 2048) of the clipped block, less band 20's threshold;
    // the FFT output must carry exactly this factor.
    const double scale =
        band_specific_loudness(std::sqrt(2.0 * squares / 2048.0)) - band_loudness_threshold(20);
    // A non-positive scale would make the comparisons below meaningless, so the test stops here.
    ASSERT_GT(scale, 0.0);
    // Lags 0, 1, 96 and 700, and 1113, the last of the filter's 1114.
    for (const std::size_t lag : {std::size_t{0}, std::size_t{1}, std::size_t{96}, std::size_t{700}, std::size_t{1113}}) {
        double product = 0.0, head = 0.0, tail = 0.0;
        // Only the overlap counts: at lag 700, i runs 0..1347, and head and tail are the energies
        // of the two overlapping parts.
        for (std::size_t i = 0; i + lag < r.size(); ++i) {
            product += r[i] * r[i + lag];
            head += r[i] * r[i];
            tail += r[i + lag] * r[i + lag];
        }
        // The tolerance is relative to the scale, since the values are scale times a ratio of at
        // most 1 in size.
        EXPECT_NEAR(out[lag], scale * product / std::sqrt(head * tail), 1e-9 * scale) << "lag " << lag;
    }
    // At lag 0 product, head and tail are the same sum, so the ratio is 1 and out[0] equals the
    // scale.
    EXPECT_NEAR(out[0], scale, 1e-12 * scale);
}

// For lag >= 1024, every pair i, i + lag has i < 1024 <= i + lag or runs past the block, so one
// factor is always zero. The expected result there is zero, not the undefined 0/0 of the direct
// ratio.
TEST(AcfViaFft, ASilentSecondHalfGivesZeroFromHalfTheBlockOn) {
    std::vector<double> block(2048, 0.0);
    for (std::size_t i = 0; i < 1024; ++i) block[i] = 0.2 * std::sin(0.05 * static_cast<double>(i));
    auto filter = FftFilter::create(2048, 1114);
    std::vector<double> out(1114);
    acf_via_fft(block, 20, filter, out);
    // A positive out[0] shows the first half passes the threshold, so the zeros that follow come
    // from the lags and not from silence.
    EXPECT_GT(out[0], 0.0);
    for (std::size_t lag = 1024; lag < out.size(); ++lag) EXPECT_NEAR(out[lag], 0.0, 1e-9) << lag;
}

// The groups' shorter transforms (for their longest lag windows) give the lags they read as
// the 2N-point transforms do, up to rounding.
TEST(AcfViaFft, TheShorterTransformsEqualTheTwiceBlockLengthOnes) {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.05);
    // The same check runs for each group, with its own block length and lag count.
    for (std::size_t group = 0; group < kGroupCount; ++group) {
        const std::size_t n = kBandGroups[group].block_length;
        const std::size_t lags = group_lag_count(group);
        SCOPED_TRACE(n);
        auto shorter = FftFilter::create(n, lags);
        constexpr std::size_t kLongest[kGroupCount] = {10752, 6400, 3200, 1600};
        // A filter created with the group's lag count picks a length shorter than 2N.
        EXPECT_EQ(shorter.length, kLongest[group]);
        // Lags up to 3N/4 do not fit the shorter length: the filter keeps 2N.
        auto twice = FftFilter::create(n, 3 * n / 4);
        ASSERT_EQ(twice.length, 2 * n);

        std::vector<double> block(n);
        for (std::size_t i = 0; i < n; ++i) block[i] = noise(rng) + 0.1 * std::sin(0.01 * static_cast<double>(i));
        std::vector<double> out_shorter(lags), out_twice(lags);
        // The group's first own band is used, so its threshold and loudness apply.
        const std::size_t band = kBandGroups[group].own_first;
        acf_via_fft(block, band, shorter, out_shorter);
        acf_via_fft(block, band, twice, out_twice);
        ASSERT_GT(out_twice[0], 0.0);
        for (std::size_t lag = 0; lag < lags; ++lag) {
            // The tolerance is relative to the lag-0 value, the largest in size.
            EXPECT_NEAR(out_shorter[lag], out_twice[lag], 1e-13 * out_twice[0]) << "lag " << lag;
        }

        // The high bands' short windows take the shortest transform that reaches them.
        if (group == 3) {
            // For band 52 lag_range gives hi 144, so its search needs 145 lags, and
            // transform_for(145) must choose the filter's first and shortest transform.
            ASSERT_EQ(shorter.transforms.front().length, 1280u);
            EXPECT_EQ(&shorter.transform_for(145), &shorter.transforms.front());
            std::vector<double> short_shorter(145), short_twice(145);
            acf_via_fft(block, 52, shorter, short_shorter);
            acf_via_fft(block, 52, twice, short_twice);
            ASSERT_GT(short_twice[0], 0.0);
            for (std::size_t lag = 0; lag < 145; ++lag) {
                EXPECT_NEAR(short_shorter[lag], short_twice[lag], 1e-13 * short_twice[0]) << "lag " << lag;
            }
        }

        // One lag past lag_limit() must be refused rather than read from a transform that is too
        // short.
        std::vector<double> too_long(shorter.lag_limit() + 1);
        EXPECT_THROW(acf_via_fft(block, band, shorter, too_long), ContractStop);
    }
}

// Bands whose transforms run as a pair (the real and imaginary parts of one complex transform)
// get the ACFs that each band's own real transform gives, up to rounding; a band below its
// threshold leaves its partner to its own transform.
TEST(AcfsViaFft, BandsInPairsEqualEachBandAlone) {
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0.0, 0.05);
    const std::size_t n = 1024;
    const std::size_t first_band = 30;
    // One lag count per band, for bands 30 to 34; each is at most the filter's 564.
    const std::vector<std::size_t> lag_counts = {418, 380, 351, 324, 299};
    auto filter = FftFilter::create(n, 564);
    std::vector<std::vector<double>> blocks(lag_counts.size(), std::vector<double>(n));
    for (std::size_t j = 0; j < blocks.size(); ++j) {
        for (std::size_t i = 0; i < n; ++i) {
            // Each band gets its own sinusoid frequency, (j + 1) * 0.02, so swapped outputs would
            // be caught.
            blocks[j][i] = noise(rng) + 0.1 * std::sin(0.02 * static_cast<double>((j + 1) * i));
        }
    }
    // Band 33 (index 3) is silent: band 32 runs alone.
    std::fill(blocks[3].begin(), blocks[3].end(), 0.0);
    std::vector<std::vector<double>> together(lag_counts.size());
    std::vector<const double*> block_ptrs;
    std::vector<double*> out_ptrs;
    for (std::size_t j = 0; j < blocks.size(); ++j) {
        // Prefilled with 7.0 so any entry the paired call leaves unwritten shows up.
        together[j].assign(lag_counts[j], 7.0);
        block_ptrs.push_back(blocks[j].data());
        out_ptrs.push_back(together[j].data());
    }
    // The three lists run in parallel: index j is band first_band + j, its block, its output and
    // its lag count.
    acfs_via_fft(block_ptrs, n, first_band, filter, out_ptrs, lag_counts);
    for (std::size_t j = 0; j < blocks.size(); ++j) {
        SCOPED_TRACE(j);
        std::vector<double> alone(lag_counts[j], 7.0);
        acf_via_fft(blocks[j], first_band + j, filter, alone);
        if (j == 3) {
            // The silent band's output must be overwritten with zeros over its whole lag count.
            EXPECT_EQ(together[j], std::vector<double>(lag_counts[j], 0.0));
            continue;
        }
        // A zero lag-0 value would turn the relative tolerance below into zero.
        ASSERT_GT(alone[0], 0.0);
        for (std::size_t lag = 0; lag < lag_counts[j]; ++lag) {
            ASSERT_NEAR(together[j][lag], alone[lag], 1e-12 * alone[0]) << "lag " << lag;
        }
    }
}

// Levels from 0 to 100 dB in 10 dB steps, taken as pressures against 2e-5, so 20 dB gives 2e-4.
// Since previous starts at 0, the loudness at 0 dB must already be positive.
TEST(BandSpecificLoudness, GrowsWithPressure) {
    double previous = 0.0;
    for (double level_db = 0.0; level_db <= 100.0; level_db += 10.0) {
        const double loudness = band_specific_loudness(2e-5 * std::pow(10.0, level_db / 20.0));
        EXPECT_GT(loudness, previous) << level_db;
        previous = loudness;
    }
}

}  // namespace
}  // namespace corvanite::tonality
