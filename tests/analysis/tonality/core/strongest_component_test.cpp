#include "analysis/tonality/core/strongest_component.hpp"

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite::tonality {
namespace {

constexpr double kPi = 3.141592653589793;

// The power spectrum of the mean-free segment zero-padded to 16384 points, by direct sums.
std::vector<double> direct_power(const std::vector<double>& acf, std::size_t lo, std::size_t hi) {
    const std::size_t length = hi - lo + 1;
    double mean = 0.0;
    for (std::size_t j = lo; j <= hi; ++j) mean += acf[j];
    mean /= static_cast<double>(length);
    std::vector<double> power(8193);
    for (std::size_t q = 0; q <= 8192; ++q) {
        std::complex<long double> sum = 0.0L;
        for (std::size_t j = 0; j < length; ++j) {
            const long double angle = -2.0L * 3.14159265358979323846L * static_cast<long double>(j * q % 16384) / 16384.0L;
            sum += static_cast<long double>(acf[lo + j] - mean) * std::complex<long double>(std::cos(angle), std::sin(angle));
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
    // 49 (band 52), 514, 1045 and 2044 (band 0) lags; then a short one again after long ones.
    const Segment segments[] = {{96, 144}, {96, 609}, {150, 1194}, {292, 2335}, {96, 144}, {100, 612}};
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
        for (const std::size_t q : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                                    std::size_t{4097}, std::size_t{8191}, std::size_t{8192}}) {
            EXPECT_NEAR(bank.power[q], power[q], 1e-8 * power[best]) << "bin " << q;
        }
    }
}

TEST(StrongestComponent, TheLowestOfEqualPeaksWins) {
    auto bank = TonalityFftBank::create();
    // A constant segment is all mean: every bin has power 0, so bin 0 wins.
    const std::vector<double> acf(200, 0.5);
    EXPECT_EQ(strongest_component(acf, 10, 199, bank).bin, 0u);
}

}  // namespace
}  // namespace corvanite::tonality
