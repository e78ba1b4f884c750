/*
 * Tests update_heard_helix, which turns per-ear constant-Q magnitudes (144 bins per octave from
 * 27.5 Hz) into the eased helix, along with its helpers. Each magnitude is folded across the ears
 * and scaled by a per-bin audibility gate. The gate moves only on new items with excitation. Band
 * tonality then splits the magnitude into a retained part and residue, and the helix eases toward
 * it by 0.45 per hop. HelixFixture holds a reset state, tables for 48 kHz and a 512-sample hop,
 * and zeroed ear arrays that tests edit before calling input() and run().
 */
#include "scene/chroma_disk2/heard_helix.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// True only when the sample index, every sum, share, gain and warm-up, and both register arrays
// are zero.
bool all_zero(const HelixDiagnostics& d) {
    const float sums[] = {d.raw_sum, d.audible_sum, d.retained_sum, d.residue_sum, d.residue_share,
                          d.residue_share_left, d.residue_share_right, d.residue_left, d.residue_right,
                          d.audible_left, d.audible_right, d.audibility_left, d.audibility_right,
                          d.tonal_gain_left, d.tonal_gain_right, d.audibility_warmup, d.tonality_warmup};
    return d.cqt_sample_index == 0 && std::ranges::all_of(sums, [](float v) { return v == 0.0f; }) &&
           d.residue_registers_left == std::array<float, 3>{} && d.residue_registers_right == std::array<float, 3>{};
}

// Bin k sits at 27.5·2^(k/144) Hz, so bin 144 is 55 Hz and bin 1152 is 7040 Hz.
std::vector<float> bin_frequencies() {
    std::vector<float> f(kHelixBins);
    for (std::size_t k = 0; k < kHelixBins; ++k) {
        f[k] = 27.5f * std::exp2(static_cast<float>(k) / 144.0f);
    }
    return f;
}

// The scene's helix state as after a reset, with tables for 48 kHz and a 512-sample hop.
struct HelixFixture {
    std::vector<float> frequencies = bin_frequencies();
    HeardHelixState state;
    // These references into state let tests seed and read the helix and the gates directly.
    std::vector<float>& helix = state.helix;
    std::vector<float>& gate_left = state.audibility_gate_left;
    std::vector<float>& gate_right = state.audibility_gate_right;
    std::vector<float> positions = std::vector<float>(kHelixBins);
    std::vector<float> coefficients = std::vector<float>(kHelixBins);
    std::vector<BinBandPosition> bands;
    std::vector<float> left = std::vector<float>(kHelixBins, 0.0f);
    std::vector<float> right = std::vector<float>(kHelixBins, 0.0f);
    Chroma2Params params;

    HelixFixture() { build_bin_tables(frequencies, 48000.0f, 512, positions, coefficients); }

    // Reads both ears by default and passes the fixture's tables and band list, which stays empty
    // unless a test fills it.
    HeardHelixInput input() const {
        HeardHelixInput in;
        in.cqt_left = left;
        in.cqt_right = right;
        in.two_ears = true;
        in.bin_stft_positions = positions;
        in.gate_coefficients = coefficients;
        in.bin_bands = bands;
        return in;
    }
    HelixDiagnostics run(const HeardHelixInput& in) { return update_heard_helix(params, in, state); }
};

TEST(HeardHelix, AllZeroStateAfterResetStaysZero) {
    HelixFixture fx;
    const HelixDiagnostics d = fx.run(fx.input());
    for (float h : fx.helix) {
        ASSERT_EQ(h, 0.0f);
    }
    EXPECT_TRUE(all_zero(d));
}

// Equal ears of 2 fold to 2, and one hop from 0 gives 2·0.45 = 0.9 in that bin alone. With no
// audibility or tonality data, both gains read 1 and nothing goes to residue.
TEST(HeardHelix, SingleLitFoldBinEasesByOneHopCoefficient) {
    // Fold bin 36 in octave 2: helix bin 324; one hop eases by 1 - 0.55 = 0.45.
    HelixFixture fx;
    fx.left[324] = 2.0f;
    fx.right[324] = 2.0f;
    auto in = fx.input();
    in.cqt_sample_index = 4096;
    const HelixDiagnostics d = fx.run(in);
    for (std::size_t k = 0; k < kHelixBins; ++k) {
        ASSERT_FLOAT_EQ(fx.helix[k], k == 324 ? 0.9f : 0.0f) << k;
    }
    EXPECT_EQ(d.cqt_sample_index, 4096u);
    EXPECT_FLOAT_EQ(d.raw_sum, 2.0f);
    EXPECT_FLOAT_EQ(d.retained_sum, 2.0f);
    EXPECT_FLOAT_EQ(d.residue_sum, 0.0f);
    EXPECT_FLOAT_EQ(d.audibility_left, 1.0f);
    EXPECT_FLOAT_EQ(d.tonal_gain_right, 1.0f);
    // A second frame with the same item leaves the helix (the frame update decays it).
    in.new_cqt_frame = false;
    fx.run(in);
    EXPECT_FLOAT_EQ(fx.helix[324], 0.9f);
}

// With left 1 and right 0, the quadratic mean is √0.5 ≈ 0.707, the mean is 0.5 and the better ear
// gives 1. Equal ears give their own value under every fold.
TEST(HeardHelix, StereoFoldsOfOneSilentEarAndOfDioticInput) {
    struct Case {
        StereoFold fold;
        float left, right, expected;
    };
    const Case cases[] = {
        {StereoFold::QuadraticMean, 1.0f, 0.0f, std::sqrt(0.5f)},
        {StereoFold::Mean, 1.0f, 0.0f, 0.5f},
        {StereoFold::BetterEar, 0.0f, 1.0f, 1.0f},
        {StereoFold::QuadraticMean, 0.3f, 0.3f, 0.3f},
        {StereoFold::Mean, 0.3f, 0.3f, 0.3f},
        {StereoFold::BetterEar, 0.3f, 0.3f, 0.3f},
        {StereoFold::BetterEar, kNaN, kNaN, kNaN},
    };
    for (const Case& c : cases) {
        const float got = fold_ears(c.fold, c.left, c.right);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_NEAR(got, c.expected, 1e-6f) << static_cast<int>(c.fold) << " " << c.left << " " << c.right;
        }
    }
}

// Frozen, the helix becomes the folded item itself, with 0.25 replacing 0.5. Bins from 1000 up,
// beyond the shorter left ear, are zeroed.
TEST(HeardHelix, FrozenRecomputesFromTheItemAndClearsBinsBeyondIt) {
    HelixFixture fx;
    std::fill(fx.helix.begin(), fx.helix.end(), 0.5f);
    fx.left.assign(1000, 0.25f);
    fx.right.assign(1200, 0.25f);
    auto in = fx.input();
    in.live = false;
    in.new_cqt_frame = false;
    fx.run(in);
    EXPECT_FLOAT_EQ(fx.helix[0], 0.25f);
    EXPECT_FLOAT_EQ(fx.helix[999], 0.25f);
    EXPECT_EQ(fx.helix[1000], 0.0f);  // beyond the shorter ear
    EXPECT_EQ(fx.helix[1295], 0.0f);

    // Live with a new item: the missing bins decay by 0.9 instead.
    std::fill(fx.helix.begin(), fx.helix.end(), 0.5f);
    // Live with a new item, a present bin eases by 0.45: 0.5 + (0.25 − 0.5)·0.45 = 0.3875. Missing
    // bins decay from 0.5 to 0.45.
    in.live = true;
    in.new_cqt_frame = true;
    fx.run(in);
    EXPECT_FLOAT_EQ(fx.helix[1000], 0.45f);
    EXPECT_FLOAT_EQ(fx.helix[0], 0.5f + (0.25f - 0.5f) * 0.45f);
}

// Three hops move a gate 1 − (1 − c)³ of the way from 1 toward the map's 0.2. The helix eases by 1
// − 0.55³ toward the gated magnitude.
TEST(HeardHelix, ThreeHopsMoveGatesAndHelixAsFarAsThreeSingleHops) {
    HelixFixture fx;
    fx.left[500] = 1.0f;
    const std::vector<float> audibility(1024, 0.2f);
    auto in = fx.input();
    in.two_ears = false;
    in.has_excitation = true;
    in.audibility_left = audibility;
    in.audibility_right = audibility;
    in.audibility_warmup = 1.0f;
    in.hops_advanced = 3;
    fx.run(in);

    const float c = fx.coefficients[500];
    const float gate = 1.0f + (0.2f - 1.0f) * (1.0f - std::pow(1.0f - c, 3.0f));
    EXPECT_NEAR(fx.gate_left[500], gate, 1e-6f);
    EXPECT_NEAR(fx.gate_right[500], gate, 1e-6f);  // the right gate follows its map without two ears
    EXPECT_NEAR(fx.helix[500], gate * (1.0f - 0.55f * 0.55f * 0.55f), 1e-6f);
    EXPECT_NEAR(1.0f - 0.55f * 0.55f * 0.55f, 0.834f, 1e-3f);
}

// The first call has excitation but no new item; the second has a new item but no excitation. The
// gate stays at 1 both times.
TEST(HeardHelix, GatesStandStillWithoutANewItemAndWithoutExcitation) {
    HelixFixture fx;
    fx.left[10] = 1.0f;
    const std::vector<float> audibility(1024, 0.0f);
    auto in = fx.input();
    in.has_excitation = true;
    in.audibility_left = audibility;
    in.audibility_right = audibility;
    in.audibility_warmup = 1.0f;
    in.new_cqt_frame = false;
    fx.run(in);
    EXPECT_EQ(fx.gate_left[10], 1.0f);
    in.has_excitation = false;
    in.new_cqt_frame = true;
    fx.run(in);
    EXPECT_EQ(fx.gate_left[10], 1.0f);
}

// Empty maps read 0, so one hop takes the gate from 1 to 1 − c. The audible factor is 1 +
// 0.5·(gate − 1). The lone unit magnitude makes the audible sum equal to that factor.
TEST(HeardHelix, EmptyAudibilityMapDarkensAsTheAmountAllows) {
    HelixFixture fx;
    fx.left[700] = 1.0f;
    fx.params.audibility_amount = 0.5f;
    auto in = fx.input();
    in.two_ears = false;
    in.has_excitation = true;  // arrays empty: they read 0
    in.audibility_warmup = 1.0f;
    const HelixDiagnostics d = fx.run(in);
    const float gate = 1.0f - fx.coefficients[700];
    EXPECT_NEAR(fx.gate_left[700], gate, 1e-6f);
    const float factor = 1.0f + 0.5f * (gate - 1.0f);
    EXPECT_NEAR(d.audible_sum, factor, 1e-6f);
    EXPECT_NEAR(d.audibility_left, factor, 1e-6f);

    // With the amount at 0 the audible magnitudes equal the raw ones.
    fx.params.audibility_amount = 0.0f;
    const HelixDiagnostics raw = fx.run(in);
    EXPECT_FLOAT_EQ(raw.audible_sum, raw.raw_sum);
}

TEST(HeardHelix, TonalGateKeepsAndRoutesResidueByRegister) {
    // Band j covers everything; T per band decides. gating 0.65 with full warm-up.
    struct Case {
        float tonality;
        float kept;
    };
    const Case cases[] = {
        {0.0f, 0.35f},     // no tonality keeps 1 - 0.65
        {0.05f, 0.675f},   // at the half-point the gate passes half
        {-1.0f, 0.35f},    // negative reads 0
    };
    for (const Case& c : cases) {
        HelixFixture fx;
        // Every bin maps to band 0, so that band's tonality decides for both lit bins. Tonality 0
        // keeps 1 − 0.65 = 0.35; the half-point 0.05 keeps 1 − 0.65·0.5 = 0.675. The residue share
        // is 1 − kept. Audibility warm-up stays 0 without excitation.
        fx.bands.assign(kHelixBins, BinBandPosition{0, 0.0f});
        const std::vector<float> tonality(53, c.tonality);
        fx.left[100] = 1.0f;   // register 0
        fx.left[900] = 1.0f;   // register 2
        auto in = fx.input();
        in.two_ears = false;
        in.has_tonality = true;
        in.tonality_left = tonality;
        in.tonality_right = tonality;
        in.tonality_warmup = 1.0f;
        const HelixDiagnostics d = fx.run(in);
        EXPECT_NEAR(fx.helix[100], c.kept * 0.45f, 1e-6f);
        EXPECT_NEAR(d.retained_sum, 2.0f * c.kept, 1e-5f);
        EXPECT_NEAR(d.residue_sum, 2.0f * (1.0f - c.kept), 1e-5f);
        EXPECT_NEAR(d.residue_registers_left[0], 1.0f - c.kept, 1e-6f);
        EXPECT_EQ(d.residue_registers_left[1], 0.0f);
        EXPECT_NEAR(d.residue_registers_left[2], 1.0f - c.kept, 1e-6f);
        EXPECT_NEAR(d.residue_share, 1.0f - c.kept, 1e-5f);
        EXPECT_NEAR(d.residue_share_left, 1.0f - c.kept, 1e-5f);
        EXPECT_NEAR(d.tonal_gain_left, c.kept, 1e-5f);
        EXPECT_EQ(d.residue_share_right, 0.0f);
        EXPECT_EQ(d.tonality_warmup, 1.0f);
        EXPECT_EQ(d.audibility_warmup, 0.0f);
    }
}

// With tonal_gating at 0, even zero tonality leaves the residue sum and every register at 0.
TEST(HeardHelix, TonalGatingOffRemovesNothing) {
    HelixFixture fx;
    fx.params.tonal_gating = 0.0f;
    fx.bands.assign(kHelixBins, BinBandPosition{0, 0.0f});
    const std::vector<float> tonality(53, 0.0f);
    fx.left.assign(kHelixBins, 1.0f);
    fx.right.assign(kHelixBins, 1.0f);
    auto in = fx.input();
    in.has_tonality = true;
    in.tonality_left = tonality;
    in.tonality_right = tonality;
    in.tonality_warmup = 1.0f;
    const HelixDiagnostics d = fx.run(in);
    EXPECT_EQ(d.residue_sum, 0.0f);
    EXPECT_EQ(d.residue_registers_left, (std::array<float, 3>{}));
    EXPECT_EQ(d.residue_registers_right, (std::array<float, 3>{}));
}

// Without two ears the right magnitude of 5 is ignored, and the helix and raw sum follow the left
// value of 1 alone.
TEST(HeardHelix, LeftOnlyStoreCountsTheRightEarSilent) {
    HelixFixture fx;
    fx.left[200] = 1.0f;
    fx.right[200] = 5.0f;
    auto in = fx.input();
    in.two_ears = false;
    const HelixDiagnostics d = fx.run(in);
    EXPECT_FLOAT_EQ(fx.helix[200], 0.45f);
    EXPECT_FLOAT_EQ(d.raw_sum, 1.0f);
    EXPECT_EQ(d.audible_right, 0.0f);
}

// A negative magnitude and a NaN magnitude both count as 0 in the helix and in the raw sum.
TEST(HeardHelix, NegativeAndNaNMagnitudesCountZero) {
    HelixFixture fx;
    fx.left[5] = -1.0f;
    fx.left[6] = kNaN;
    fx.right[6] = kNaN;
    const HelixDiagnostics d = fx.run(fx.input());
    EXPECT_EQ(fx.helix[5], 0.0f);
    EXPECT_EQ(fx.helix[6], 0.0f);
    EXPECT_EQ(d.raw_sum, 0.0f);
}

// The first band at or above the frequency, j, gives band j − 1 with the fraction from it to j. So
// 200 Hz finds index 1 before the repeated 200 and gives {0, 1}. 300 Hz finds 400 at index 3 and
// gives {2, 0.5}. Frequencies above the last band, and NaN, give {3, 0}.
TEST(HeardHelix, MapBinsToBands) {
    const std::vector<float> bands{100.0f, 200.0f, 200.0f, 400.0f};
    struct Case {
        float f;
        BinBandPosition expected;
    };
    const Case cases[] = {
        {50.0f, {0, 0.0f}},     // below the first band
        {100.0f, {0, 0.0f}},    // at the first band
        {150.0f, {0, 0.5f}},    // half way to the second
        {200.0f, {0, 1.0f}},    // at the second: the first at or above is band 1
        {300.0f, {2, 0.5f}},
        {400.0f, {2, 1.0f}},
        {500.0f, {3, 0.0f}},    // above the last
        {kNaN, {3, 0.0f}},
    };
    for (const Case& c : cases) {
        BinBandPosition out;
        map_bins_to_bands(std::span(&c.f, 1), bands, std::span(&out, 1));
        EXPECT_EQ(out, c.expected) << c.f;
    }
    // Equal neighbours (lo == hi) give fraction 0.
    const std::vector<float> flat{100.0f, 100.0f, 300.0f};
    const float f = 100.0f;
    BinBandPosition out;
    map_bins_to_bands(std::span(&f, 1), flat, std::span(&out, 1));
    EXPECT_EQ(out, (BinBandPosition{0, 0.0f}));
    // An empty band list gives {0, 0}.
    map_bins_to_bands(std::span(&f, 1), std::span<const float>{}, std::span(&out, 1));
    EXPECT_EQ(out, (BinBandPosition{0, 0.0f}));
}

// band_value_at interpolates toward the next band: 1 + 0.25·(3 − 1) = 1.5. audibility_at reads the
// map at a fractional index, so 1.5 gives 0.75. It clamps to the first or last entry and returns 0
// for an empty map.
TEST(HeardHelix, ReadingBandsAndAudibilityMaps) {
    const std::vector<float> t{1.0f, 3.0f, 5.0f};
    EXPECT_FLOAT_EQ(band_value_at({0, 0.25f}, t), 1.5f);
    EXPECT_FLOAT_EQ(band_value_at({2, 0.5f}, t), 5.0f);  // clamped to the last band
    EXPECT_FLOAT_EQ(band_value_at({7, 0.0f}, t), 5.0f);

    const std::vector<float> map{0.0f, 1.0f, 0.5f};
    EXPECT_FLOAT_EQ(audibility_at(0.5f, map), 0.5f);
    EXPECT_FLOAT_EQ(audibility_at(-3.0f, map), 0.0f);
    EXPECT_FLOAT_EQ(audibility_at(1.5f, map), 0.75f);
    EXPECT_FLOAT_EQ(audibility_at(10.0f, map), 0.5f);
    EXPECT_EQ(audibility_at(1.0f, std::span<const float>{}), 0.0f);
}

// Each bin's time constant is ten of its periods, but at least 0.12 s, so bins above 10/0.12 ≈
// 83.3 Hz all use 0.12 s. The coefficient is 1 − e^(−hop/τ), and the position is the frequency
// divided by 23.4375 Hz.
TEST(HeardHelix, BinTablesFollowTenPeriodsOfEachBin) {
    const auto f = bin_frequencies();
    std::vector<float> positions(kHelixBins);
    std::vector<float> coefficients(kHelixBins);
    build_bin_tables(f, 48000.0f, 512, positions, coefficients);
    const float hop_s = 512.0f / 48000.0f;
    struct Case {
        std::uint32_t bin;
        float tau_s;
    };
    const Case cases[] = {
        {0, 10.0f / 27.5f},    // 0.364 s
        {144, 10.0f / 55.0f},  // 0.182 s
        {300, 0.12f},          // above 83.3 Hz
        {1295, 0.12f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(coefficients[c.bin], 1.0f - std::exp(-hop_s / c.tau_s), 1e-6f) << c.bin;
        EXPECT_NEAR(positions[c.bin], f[c.bin] / 23.4375f, 1e-3f) << c.bin;
    }
    EXPECT_FLOAT_EQ(f[144], 55.0f);
    EXPECT_FLOAT_EQ(f[1152], 7040.0f);
}

}  // namespace
}  // namespace corvanite
