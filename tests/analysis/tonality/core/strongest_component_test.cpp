#include "analysis/tonality/core/strongest_component.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/tonality/core/band_groups.hpp"
#include "analysis/tonality/core/packed_power.hpp"
#include "analysis/tonality/frontend/band_scale.hpp"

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
        const auto full = strongest_component_full(acf, s.lo, s.hi, bank);
        EXPECT_EQ(full.bin, best);
        EXPECT_NEAR(full.magnitude, std::sqrt(power[best]), 1e-9 * std::sqrt(power[best]));
        // The whole spectrum of the full route's transform, by the reference split.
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

// The full route's spectrum (every power, by the reference split of its transform) and its
// answer, for comparing the bounded search against it.
struct FullRoute {
    ComponentEstimate estimate;
    std::vector<double> power;
};

FullRoute full_route(const std::vector<double>& acf, std::size_t lo, std::size_t hi, TonalityFftBank& bank) {
    FullRoute full;
    full.estimate = strongest_component_full(acf, lo, hi, bank);
    std::size_t d = kMinTransform;
    while (d < (hi - lo + 2) / 2) d *= 2;
    full.power.resize(kPackedLength + 1);
    packed_power_scalar(bank.transformed.data(), d, kPackedLength / d, bank.split_twiddles.data(), full.power.data());
    return full;
}

// The bounded search gives the full route's bin, and its magnitude within 1e-12; where the
// bins differ, the two are a tie of the full spectrum to 1e-12 (rounding decides between them).
// Returns whether the bins differ.
bool expect_same_component(const std::vector<double>& acf, std::size_t lo, std::size_t hi, TonalityFftBank& bank) {
    const ComponentEstimate bounded = strongest_component(acf, lo, hi, bank);
    const FullRoute full = full_route(acf, lo, hi, bank);
    const double best = full.power[full.estimate.bin];
    EXPECT_EQ(full.estimate.magnitude, std::sqrt(best));
    EXPECT_NEAR(bounded.magnitude, full.estimate.magnitude, 1e-12 * full.estimate.magnitude);
    if (bounded.bin != full.estimate.bin) {
        EXPECT_NEAR(full.power[bounded.bin], best, 1e-12 * best) << "bins " << bounded.bin << " and " << full.estimate.bin;
        return true;
    }
    EXPECT_LE(bounded.amplitude, acf[0]);
    return false;
}

// A band's ACF as the block analysis sees it: an oscillation at the band's centre frequency that
// decays over about one period of its bandwidth, with some noise, and lag 0 on top.
std::vector<double> band_like_acf(std::size_t band, std::size_t count, double noise_level, std::mt19937& rng) {
    std::normal_distribution<double> noise(0.0, noise_level);
    const double z = band_rate_bark(band);
    const double fc = band_centre_hz(z);
    const double df = band_width_hz(z);
    std::vector<double> acf(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kModelRateHz;
        acf[i] = std::exp(-df * t) * std::cos(2.0 * kPi * fc * t) + noise(rng);
    }
    acf[0] = 1.0;
    return acf;
}

TEST(BoundedComponentSearch, EqualsTheFullRouteOnEveryBandsLagRange) {
    auto bank = TonalityFftBank::create();
    std::mt19937 rng(11);
    for (std::size_t band = 0; band < kBandCount; ++band) {
        SCOPED_TRACE(band);
        const LagRange range = lag_range(band);
        for (const double noise_level : {0.0, 0.001, 0.05}) {
            const auto acf = band_like_acf(band, range.hi + 1, noise_level, rng);
            EXPECT_FALSE(expect_same_component(acf, range.lo, range.hi, bank));
        }
    }
    // Smooth segments never need the full route.
    EXPECT_EQ(bank.full_spectrum_searches, kBandCount * 3);  // the full route's own calls
}

// Segments of plain noise and of a weak tone in noise leave many grid points near the top: the
// band's real window, whichever grid its length takes, still finds the full route's peak.
TEST(BoundedComponentSearch, EqualsTheFullRouteOnNoiseInEveryBandsLagRange) {
    auto bank = TonalityFftBank::create();
    std::mt19937 rng(13);
    std::normal_distribution<double> noise(0.0, 0.1);
    std::size_t differing = 0;
    for (std::size_t band = 0; band < kBandCount; ++band) {
        SCOPED_TRACE(band);
        const LagRange range = lag_range(band);
        std::vector<double> acf(range.hi + 1);
        for (const double tone : {0.0, 0.02, 0.3}) {
            for (int trial = 0; trial < 3; ++trial) {
                for (std::size_t i = 0; i < acf.size(); ++i) {
                    acf[i] = tone * std::cos(0.05 * static_cast<double>(i)) + noise(rng);
                }
                acf[0] = 1.0;
                differing += expect_same_component(acf, range.lo, range.hi, bank);
            }
        }
    }
    EXPECT_EQ(differing, 0u);
}

TEST(BoundedComponentSearch, EqualsTheFullRouteOnSinusoidsAndNoise) {
    auto bank = TonalityFftBank::create();
    std::mt19937 rng(12);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    // Band lengths and beyond: 2100 takes the grid transform in two pieces, 3000 the largest grid.
    const std::size_t lengths[] = {49, 50, 57, 96, 144, 255, 256, 300, 514, 726, 1045, 1442, 2044, 2100, 3000};
    std::size_t differing = 0;
    std::size_t cases = 0;
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        const std::size_t lo = 96;
        const std::size_t hi = lo + length - 1;
        std::vector<double> acf(hi + 1);
        for (int trial = 0; trial < 12; ++trial) {
            // A few sinusoids of random frequency, amplitude and phase over a little noise; every
            // fourth trial plain noise.
            const int sinusoids = trial % 4 == 3 ? 0 : 1 + trial % 4;
            double freq[4];
            double amp[4];
            double phase[4];
            for (int k = 0; k < sinusoids; ++k) {
                freq[k] = 0.5 * unit(rng);
                amp[k] = 0.1 + unit(rng);
                phase[k] = 2.0 * kPi * unit(rng);
            }
            for (std::size_t i = 0; i < acf.size(); ++i) {
                double v = 0.05 * normal(rng);
                for (int k = 0; k < sinusoids; ++k) {
                    v += amp[k] * std::cos(2.0 * kPi * freq[k] * static_cast<double>(i) + phase[k]);
                }
                acf[i] = v;
            }
            acf[0] = 1e9;
            differing += expect_same_component(acf, lo, hi, bank);
            ++cases;
        }
    }
    EXPECT_EQ(differing, 0u);
    // Most of these went the bounded way (the full route ran once per case on its own).
    EXPECT_LT(bank.full_spectrum_searches, cases + cases / 4);
}

TEST(BoundedComponentSearch, NearEqualPeaksAndEdgeBins) {
    auto bank = TonalityFftBank::create();
    std::vector<double> acf(2400);
    const auto fill = [&](auto value) {
        for (std::size_t i = 0; i < acf.size(); ++i) acf[i] = value(static_cast<double>(i));
        acf[0] = 1e9;
    };
    std::size_t differing = 0;
    for (const std::size_t length : {49, 144, 513, 2044}) {
        SCOPED_TRACE(length);
        const std::size_t lo = 100;
        const std::size_t hi = lo + length - 1;
        // Two equal cosines at whole bins: two peaks whose powers differ only by leakage and
        // rounding.
        for (const double shift : {0.0, 1e-13, 1e-9}) {
            fill([&](double i) {
                return std::cos(2.0 * kPi * 1000.0 * i / 16384.0) + (1.0 + shift) * std::cos(2.0 * kPi * 3000.0 * i / 16384.0);
            });
            differing += expect_same_component(acf, lo, hi, bank);
        }
        // Mirror pairs around a frequency: equal peaks left and right.
        fill([&](double i) { return std::cos(2.0 * kPi * 0.1 * i) * std::cos(2.0 * kPi * 0.01 * i); });
        differing += expect_same_component(acf, lo, hi, bank);
        // The highest bin: an alternating segment.
        fill([&](double i) { return static_cast<std::uint64_t>(i) % 2 == 0 ? 1.0 : -1.0; });
        EXPECT_FALSE(expect_same_component(acf, lo, hi, bank));
        EXPECT_EQ(strongest_component(acf, lo, hi, bank).bin, 8192u);
        // A slow drift: the peak sits in the lowest bins.
        fill([&](double i) { return 1e-3 * i * i; });
        EXPECT_FALSE(expect_same_component(acf, lo, hi, bank));
        // A constant segment leaves only the rounding residue of its mean.
        fill([&](double) { return 0.1; });
        differing += expect_same_component(acf, lo, hi, bank);
    }
    // Ties decided by rounding are rare even here.
    EXPECT_LE(differing, 4u);
}

TEST(BoundedComponentSearch, FallsBackToTheFullRoute) {
    auto bank = TonalityFftBank::create();
    const auto expect_full_route = [&](const std::vector<double>& acf, std::size_t lo, std::size_t hi) {
        const std::uint64_t before = bank.full_spectrum_searches;
        const ComponentEstimate bounded = strongest_component(acf, lo, hi, bank);
        EXPECT_EQ(bank.full_spectrum_searches, before + 1);
        const ComponentEstimate full = strongest_component_full(acf, lo, hi, bank);
        EXPECT_EQ(bounded.bin, full.bin);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(bounded.magnitude), std::bit_cast<std::uint64_t>(full.magnitude));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(bounded.amplitude), std::bit_cast<std::uint64_t>(full.amplitude));
        return bounded;
    };
    // A single impulse has a flat spectrum: every grid point is a candidate.
    std::vector<double> acf(2336, 0.0);
    acf[0] = 1.0;
    acf[1000] = 0.5;
    expect_full_route(acf, 292, 2335);
    // Values that are not finite: the full route's rule (NaN powers never win, so bin 0 stays,
    // with a NaN magnitude; the amplitude falls back to lag 0).
    acf[1000] = std::nan("");
    const ComponentEstimate nan_estimate = expect_full_route(acf, 292, 2335);
    EXPECT_EQ(nan_estimate.bin, 0u);
    EXPECT_TRUE(std::isnan(nan_estimate.magnitude));
    EXPECT_EQ(nan_estimate.amplitude, 1.0);
    acf[1000] = std::numeric_limits<double>::infinity();
    expect_full_route(acf, 292, 2335);
    // Values so large or so small that powers would overflow or underflow.
    for (const double scale : {1e200, 1e-200}) {
        for (std::size_t i = 0; i < acf.size(); ++i) acf[i] = scale * std::cos(0.3 * static_cast<double>(i));
        expect_full_route(acf, 96, 144);
    }
}

}  // namespace
}  // namespace corvanite::tonality
