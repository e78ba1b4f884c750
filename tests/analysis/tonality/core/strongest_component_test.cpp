#include "analysis/tonality/core/strongest_component.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/tonality/core/packed_power.hpp"

namespace corvanite::tonality {
namespace {

constexpr double kPi = 3.141592653589793;

// The power spectrum of the mean-free segment zero-padded to 16384 points, by direct sums.
std::vector<double> direct_power(const std::vector<double>& acf, std::size_t lo, std::size_t hi) {
    const std::size_t length = hi - lo + 1;
    double mean = 0.0;
    for (std::size_t j = lo; j <= hi; ++j) mean += acf[j];
    mean /= static_cast<double>(length);
    static const auto table = [] {
        std::vector<std::complex<long double>> t(16384);
        for (std::size_t i = 0; i < t.size(); ++i) {
            const long double angle = -2.0L * 3.14159265358979323846L * static_cast<long double>(i) / 16384.0L;
            t[i] = {std::cos(angle), std::sin(angle)};
        }
        return t;
    }();
    std::vector<double> power(8193);
    for (std::size_t q = 0; q <= 8192; ++q) {
        std::complex<long double> sum = 0.0L;
        for (std::size_t j = 0; j < length; ++j) {
            sum += static_cast<long double>(acf[lo + j] - mean) * table[j * q % 16384];
        }
        power[q] = static_cast<double>(std::norm(sum));
    }
    return power;
}

TEST(StrongestComponent, ACosineWithPeriod100SamplesLandsInBin164) {
    auto bank = TonalityFftBank::create();
    const double amplitude = 0.3;
    std::vector<double> acf(1100);
    for (std::size_t i = 0; i < acf.size(); ++i) acf[i] = amplitude * std::cos(2.0 * kPi * static_cast<double>(i) / 100.0);
    acf[0] = 1.0;
    // 1000 lags: ten whole periods.
    const auto estimate = strongest_component(acf, 100, 1099, bank);
    EXPECT_EQ(estimate.bin, 164u);
    EXPECT_NEAR(component_bin_hz(estimate.bin), 480.47, 0.01);
    EXPECT_NEAR(estimate.amplitude, 2.0 * amplitude, 0.05 * amplitude);
    EXPECT_LE(estimate.amplitude, acf[0]);

    acf[0] = 0.1;  // the amplitude is limited to lag 0
    EXPECT_EQ(strongest_component(acf, 100, 1099, bank).amplitude, 0.1);
}

TEST(StrongestComponent, ZerosGiveBinZeroWithMagnitudeZero) {
    auto bank = TonalityFftBank::create();
    const std::vector<double> acf(2336, 0.0);
    const auto estimate = strongest_component(acf, 292, 2335, bank);
    EXPECT_EQ(estimate.bin, 0u);
    EXPECT_EQ(estimate.magnitude, 0.0);
    EXPECT_EQ(estimate.amplitude, 0.0);
}

// Every transform size of the pruned packing, odd and even lengths, against direct sums.
TEST(StrongestComponent, AgreesWithTheDirectPowerSpectrum) {
    auto bank = TonalityFftBank::create();
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    struct Segment {
        std::size_t lo, hi;
    };
    // 49 (band 52), 514, 1045 and 2044 (band 0) lags, short ones again after long ones, and
    // lengths around the transform sizes.
    const Segment segments[] = {{96, 144}, {96, 609}, {150, 1194}, {292, 2335}, {96, 144},
                                {100, 612}, {10, 73}, {10, 74}, {10, 75}, {10, 200}, {0, 16383 / 4}};
    for (const auto& s : segments) {
        SCOPED_TRACE(s.hi - s.lo + 1);
        std::vector<double> acf(s.hi + 1);
        for (auto& v : acf) v = noise(rng);
        // A clear component so that the argmax is not a near-tie.
        for (std::size_t i = 0; i < acf.size(); ++i) acf[i] += 3.0 * std::cos(2.0 * kPi * static_cast<double>(i) / 37.3);
        acf[0] = 1e9;
        const auto power = direct_power(acf, s.lo, s.hi);
        std::size_t best = 0;
        for (std::size_t q = 1; q < power.size(); ++q) {
            if (power[q] > power[best]) best = q;
        }
        const auto estimate = strongest_component(acf, s.lo, s.hi, bank);
        EXPECT_EQ(estimate.bin, best);
        EXPECT_NEAR(estimate.magnitude, std::sqrt(power[best]), 1e-9 * std::sqrt(power[best]));
        // The whole spectrum of the search's transform, by the reference split.
        std::size_t d = kMinTransform;
        while (d < (s.hi - s.lo + 2) / 2) d *= 2;
        std::vector<double> packed(kPackedLength + 1);
        packed_power_scalar(bank.transformed.data(), d, kPackedLength / d, bank.split_twiddles.data(), packed.data());
        for (const std::size_t q : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                                    std::size_t{4097}, std::size_t{8191}, std::size_t{8192}}) {
            EXPECT_NEAR(packed[q], power[q], 1e-8 * power[best]) << "bin " << q;
        }
    }
}

TEST(StrongestComponent, TheLowestOfEqualPeaksWins) {
    auto bank = TonalityFftBank::create();
    // A constant segment is all mean: every bin has power 0, so bin 0 wins.
    const std::vector<double> acf(200, 0.5);
    EXPECT_EQ(strongest_component(acf, 10, 199, bank).bin, 0u);
}

// The peak search, in both forms, must equal the reference spectrum's peak bit for bit, for
// every transform size, with ties to the lowest bin and NaN never winning.
TEST(PackedPeak, BothFormsEqualThePeakOfTheReferenceSpectrum) {
    std::mt19937 rng(8);
    std::normal_distribution<double> noise(0.0, 1.0);
    auto bank = TonalityFftBank::create();
    std::vector<PackedPeakFn> forms = {&packed_peak_scalar};
    if (__builtin_cpu_supports("avx2")) forms.push_back(&packed_peak_avx2);
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f")) forms.push_back(&packed_peak_avx512);
    std::vector<double> power(kPackedLength + 1);
    const auto check = [&](std::size_t d, std::size_t s) {
        const std::size_t g = kPackedLength / d;
        packed_power_scalar(bank.transformed.data(), d, g, bank.split_twiddles.data(), power.data());
        const std::size_t expected = peak_bin_scalar(power.data(), power.size());
        for (const PackedPeakFn form : forms) {
            const PowerPeak peak = form(bank.transformed.data(), d, g, bank.split_twiddles.data(),
                                        bank.row_twiddles[s].data(), bank.power_scratch.data());
            ASSERT_EQ(peak.bin, expected);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(peak.power), std::bit_cast<std::uint64_t>(power[expected]));
        }
    };
    for (std::size_t s = 0; s < kSizeCount; ++s) {
        const std::size_t d = kMinTransform << s;
        SCOPED_TRACE(d);
        for (std::size_t i = 0; i < kPackedLength; ++i) {
            bank.transformed[i][0] = noise(rng);
            bank.transformed[i][1] = noise(rng);
        }
        check(d, s);
        // Equal peaks everywhere: a transform of zeros has every power 0, so bin 0 wins.
        for (std::size_t i = 0; i < kPackedLength; ++i) bank.transformed[i][0] = bank.transformed[i][1] = 0.0;
        check(d, s);
        // A single value gives equal powers in many bins (the lowest must win); a NaN next to it
        // never wins.
        bank.transformed[3 % d][0] = 2.0;
        check(d, s);
        bank.transformed[kPackedLength - 1][1] = std::nan("");
        check(d, s);
        // A NaN at bin 0 keeps bin 0.
        bank.transformed[0][0] = std::nan("");
        check(d, s);
    }
    std::vector<double> values = {1.0, 3.0, 2.0, 3.0, 3.0, 0.0, 3.0, std::nan(""), 1.0, 3.0};
    EXPECT_EQ(peak_bin_scalar(values.data(), values.size()), 1u);
    values[0] = std::nan("");
    EXPECT_EQ(peak_bin_scalar(values.data(), values.size()), 0u);
}

}  // namespace
}  // namespace corvanite::tonality
