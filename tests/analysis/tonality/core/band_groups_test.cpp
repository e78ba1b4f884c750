/*
 * Pins the fixed tables that place 53 bands into 4 groups: each band's lag search range, each
 * group's lag count and hop, the groups each band belongs to, how far each band's ACF is needed,
 * and the SNR thresholds. The ACF and tonality code size its filters and buffers from these
 * values, so a change to any of them shows up here.
 */
#include "analysis/tonality/core/band_groups.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "analysis/tonality/tonality_analyzer.hpp"

namespace corvanite::tonality {
namespace {

TEST(LagRange, MatchesTheHearingModelsPeriodLimits) {
    EXPECT_EQ(lag_range(0).lo, 292u);
    EXPECT_EQ(lag_range(0).hi, 2335u);
    EXPECT_EQ(lag_range(15).lo, 150u);
    EXPECT_EQ(lag_range(15).hi, 1194u);
    EXPECT_EQ(lag_range(24).lo, 96u);
    EXPECT_EQ(lag_range(24).hi, 609u);
    // Bands 42 to 52 share the same window, lags 96 to 144.
    for (std::size_t band = 42; band < 53; ++band) {
        EXPECT_EQ(lag_range(band).lo, 96u);
        EXPECT_EQ(lag_range(band).hi, 144u);
    }
    // The low end settles at 96 exactly from band 22 on, and no earlier band reaches it.
    for (std::size_t band = 0; band < 53; ++band) {
        EXPECT_EQ(lag_range(band).lo == 96u, band >= 22) << band;
    }
}

TEST(BandGroups, LagCountsAndBandMembership) {
    EXPECT_EQ(group_lag_count(0), 2336u);
    EXPECT_EQ(group_lag_count(1), 2226u);
    EXPECT_EQ(group_lag_count(2), 1114u);
    EXPECT_EQ(group_lag_count(3), 564u);
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        // Each group's hop is a quarter of its block length.
        EXPECT_EQ(kBandGroups[g].hop * 4, kBandGroups[g].block_length);
        // Staying below 3N/4 lags lets FftFilter pick a transform shorter than 2N, as the ACF
        // tests show.
        EXPECT_LT(group_lag_count(g), 3 * kBandGroups[g].block_length / 4);
    }

    // One list of group indices per band.
    const auto lists = tonality_band_groups(0, 53);
    ASSERT_EQ(lists.size(), 53u);
    const auto expect = [&](std::size_t first, std::size_t last, std::vector<std::size_t> groups) {
        for (std::size_t b = first; b <= last; ++b) EXPECT_EQ(lists[b], groups) << "band " << b;
    };
    expect(0, 0, {0});
    // Bands 1 to 4, 15 to 17 and 25 sit in two groups at once.
    expect(1, 4, {0, 1});
    expect(5, 14, {1});
    expect(15, 17, {1, 2});
    expect(18, 24, {2});
    expect(25, 25, {2, 3});
    expect(26, 52, {3});
}

// Each band's ACF is needed as far as the longest search window of the own bands averaging it.
TEST(BandGroups, AcfLagsReachTheSearchesThatReadThem) {
    const auto group0 = TonalityBandGroup::create(0);
    // Band 0 needs lag_range(0).hi + 1 = 2336 lags; later bands need as many as their longest
    // reader's window.
    EXPECT_EQ(group0.acf_lags, (std::vector<std::size_t>{2336, 2336, 2314, 2277, 2277}));
    const auto group1 = TonalityBandGroup::create(1);
    EXPECT_EQ(group1.acf_lags.front(), 2226u);  // band 1, read by band 3
    EXPECT_EQ(group1.acf_lags.back(), 1195u);   // band 17, read by band 15
    const auto group3 = TonalityBandGroup::create(3);
    for (std::size_t k = 25; k <= 52; ++k) {
        // In group 3 each band is read only by its own search, so both counts are hi + 1, at index
        // k - 25.
        EXPECT_EQ(group3.acf_lags[k - 25], lag_range(k).hi + 1) << k;
        EXPECT_EQ(group3.own_lags[k - 25], lag_range(k).hi + 1) << k;
    }
}

TEST(SnrThresholds, FollowTheGroupsPowerLaws) {
    // Exact values, compared to within a few units in the last place.
    EXPECT_DOUBLE_EQ(tonality_snr_threshold(0), 4.782697072586417);
    EXPECT_DOUBLE_EQ(tonality_snr_threshold(1), 3.722125442008374);
    EXPECT_DOUBLE_EQ(tonality_snr_threshold(2), 3.2103164778397333);
    EXPECT_DOUBLE_EQ(tonality_snr_threshold(3), 1.9243820868495702);
    EXPECT_DOUBLE_EQ(tonality_snr_threshold(25), 5.00381666162999);
}

}  // namespace
}  // namespace corvanite::tonality
