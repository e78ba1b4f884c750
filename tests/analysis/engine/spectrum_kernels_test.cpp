/*
 * Checks the spectrum_math functions bit for bit against references. Phase wrapping is checked
 * against a float remainder form, bin phase and log10 against double results rounded to float, and
 * magnitude against std::hypot. It then checks that the AVX2 and AVX-512 SpectrumKernels tables,
 * when the processor has them, give exactly the scalar table's outputs for every kernel. Inputs
 * come from fixed seeds and include signed zeros, tiny parts and non-finite bins.
 */
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/stages/spectrum_kernels.hpp"
#include "analysis/engine/stages/spectrum_math.hpp"

namespace corvanite {
namespace {

using namespace spectrum_math;

// Compares representations, so +0 and −0 differ and a NaN matches an identical NaN, neither of
// which == would give.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Bins of every kind: ordinary, tiny, zero of both signs, equal parts, around the usable threshold.
std::vector<std::complex<float>> test_bins(std::size_t n, unsigned seed) {
    // A fixed seed gives every run the same bins. k % 11 picks the kind of bin, and remainders 0,
    // 9 and 10 stay ordinary values within ±1000.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    std::vector<std::complex<float>> bins(n);
    for (std::size_t k = 0; k < n; ++k) {
        float re = d(rng);
        float im = d(rng);
        switch (k % 11) {
            case 1: re *= 1e-9f; break;
            case 2: im = -0.0f; break;
            case 3: re = 0.0f; im = 0.0f; break;
            case 4: re = -0.0f; im = 0.0f; break;
            case 5: im = re; break;
            case 6: im = -re; break;
            case 7: re = 7.0e-5f; im = 7.0e-5f; break;  // right at the usable threshold
            // Both parts shrink to at most 1e-27, whose squares underflow to zero in float.
            case 8: re *= 1e-30f; im *= 1e-30f; break;
            default: break;
        }
        bins[k] = {re, im};
    }
    return bins;
}

TEST(SpectrumMath, WrapIsTheF32RemainderFormBitForBit) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-3000.0f, 3000.0f);
    // Shifts by π, takes the float remainder by 2π, moves negative remainders up by 2π, then
    // shifts back.
    auto reference = [](float x) {
        float r = std::fmod(x + kPiF, kTwoPiF);
        if (r < 0.0f) r += kTwoPiF;
        return r - kPiF;
    };
    std::vector<float> values = {0.0f, -0.0f, kPiF, -kPiF, kTwoPiF, -kTwoPiF, 1e30f, -1e30f, 4.0e9f, 1e-40f};
    for (int i = 0; i < 200000; ++i) values.push_back(d(rng) * (i % 2 == 0 ? 1.0f : 1e-3f));
    // Odd multiples of π and their float neighbours on either side, where the remainder changes
    // branch.
    for (int m = -50; m <= 50; ++m) {
        const float edge = static_cast<float>(m) * kTwoPiF - kPiF;
        values.push_back(edge);
        values.push_back(std::nextafter(edge, 1e9f));
        values.push_back(std::nextafter(edge, -1e9f));
    }
    for (float x : values) {
        ASSERT_TRUE(same_bits(exact_wrap_phase(x), reference(x))) << x;
    }
}

TEST(SpectrumMath, PhaseIsTheCorrectlyRoundedAngle) {
    const auto bins = test_bins(300000, 5);
    std::size_t differing_from_library = 0;
    for (auto b : bins) {
        // Reference value: the double atan2 rounded once to float.
        const float expected = static_cast<float>(std::atan2(static_cast<double>(b.imag()), static_cast<double>(b.real())));
        ASSERT_TRUE(same_bits(bin_phase(b), expected)) << b.real() << " " << b.imag();
        const float library = std::atan2(b.imag(), b.real());
        // The result also stays within a relative 2.4e-7 of the library float atan2. How often the
        // two differ is recorded as a test property.
        ASSERT_LE(std::abs(bin_phase(b) - library), std::abs(library) * 2.4e-7f) << b.real() << " " << b.imag();
        differing_from_library += same_bits(bin_phase(b), library) ? 0 : 1;
    }
    // Signed zeros follow atan2: (−1, +0) → π, (−1, −0) → −π, (+0, +0) → 0, (−0, +0) → π.
    EXPECT_EQ(bin_phase({-1.0f, 0.0f}), kPiF);
    EXPECT_EQ(bin_phase({-1.0f, -0.0f}), -kPiF);
    EXPECT_EQ(bin_phase({0.0f, 0.0f}), 0.0f);
    EXPECT_EQ(bin_phase({-0.0f, 0.0f}), kPiF);
    EXPECT_TRUE(std::isnan(bin_phase({std::nanf(""), 1.0f})));
    RecordProperty("differs_from_libm_atan2f", static_cast<int>(differing_from_library));
}

TEST(SpectrumMath, Log10IsCorrectlyRounded) {
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> exponent(-14.0, 8.0);
    for (int i = 0; i < 300000; ++i) {
        // Inputs are 10^e for e in [−14, 8), rounded to float, and each is compared with the
        // double log10 rounded once to float.
        const auto value = static_cast<float>(std::pow(10.0, exponent(rng)));
        ASSERT_TRUE(same_bits(log10_f32(value), static_cast<float>(std::log10(static_cast<double>(value))))) << value;
    }
    for (float power_of_ten : {1e-12f, 0.1f, 1.0f, 10.0f, 100.0f, 1000.0f, 1e6f}) {
        EXPECT_EQ(log10_f32(power_of_ten), std::round(std::log10(power_of_ten))) << power_of_ten;
    }
    EXPECT_EQ(log10_f32(0.0f), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(log10_f32(-1.0f)));
    EXPECT_EQ(log10_f32(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
    // A zero bin reads −240 dB. The 3 + 4i bin has magnitude 5, giving 20·log10 5 ≈ 13.98 dB.
    EXPECT_EQ(bin_level_db({0.0f, 0.0f}), -240.0f);
    EXPECT_NEAR(bin_level_db({3.0f, 4.0f}), 20.0f * std::log10(5.0f), 1e-5f);
}

TEST(SpectrumMath, MagnitudeIsTheLibraryHypot) {
    for (auto b : test_bins(100000, 9)) {
        ASSERT_TRUE(same_bits(bin_magnitude(b), std::hypot(b.real(), b.imag()))) << b.real() << " " << b.imag();
    }
}

// A null table means this processor lacks that instruction set. GTEST_SKIP then returns from this
// helper and marks the test skipped.
void expect_same_as_scalar(const SpectrumKernels* vector_kernels) {
    if (vector_kernels == nullptr) {
        GTEST_SKIP() << "this processor lacks the instruction set";
    }
        const SpectrumKernels& scalar = scalar_spectrum_kernels();
    // The sizes cover empty input, fewer bins than a vector holds, exact multiples and leftover
    // tails.
    for (std::size_t n : {0u, 3u, 8u, 13u, 4096u, 4101u}) {
        auto left = test_bins(n, 11);
        const auto right = test_bins(n, 12);
        // Non-finite bins send their lanes to the scalar form.
        if (n > 20) {
            left[17] = {std::numeric_limits<float>::infinity(), 1.0f};
            left[20] = {1.0f, std::numeric_limits<float>::quiet_NaN()};
        }
        // Each kernel gets the same input through both tables, and every output bin must match bit
        // for bit, including the non-finite lanes.
        std::vector<float> a(n), b(n), c(n), d(n);
        scalar.phases(left.data(), n, a.data());
        vector_kernels->phases(left.data(), n, b.data());
        for (std::size_t k = 0; k < n; ++k) ASSERT_TRUE(same_bits(a[k], b[k])) << "phase " << k;
        scalar.levels_db(left.data(), n, a.data());
        vector_kernels->levels_db(left.data(), n, b.data());
        for (std::size_t k = 0; k < n; ++k) ASSERT_TRUE(same_bits(a[k], b[k])) << "level " << k;
        scalar.magnitudes(left.data(), n, 8192.0f, a.data());
        vector_kernels->magnitudes(left.data(), n, 8192.0f, b.data());
        for (std::size_t k = 0; k < n; ++k) ASSERT_TRUE(same_bits(a[k], b[k])) << "magnitude " << k;

        std::vector<float> phase_left(n), phase_right(n);
        scalar.phases(left.data(), n, phase_left.data());
        scalar.phases(right.data(), n, phase_right.data());
        // Large phases too, so the remainder takes its rare paths.
        if (n > 10) {
            phase_left[9] = 3.0e9f;
            phase_right[10] = -1.0e12f;
        }
        scalar.stereo_phase_difference(left.data(), right.data(), phase_left.data(), phase_right.data(), n, a.data());
        vector_kernels->stereo_phase_difference(left.data(), right.data(), phase_left.data(), phase_right.data(), n, b.data());
        for (std::size_t k = 0; k < n; ++k) ASSERT_TRUE(same_bits(a[k], b[k])) << "stereo " << k;

        PhaseAdvanceInput in;
        in.bins = left.data();
        in.previous_bins = right.data();
        in.phases = phase_left.data();
        in.previous_phases = phase_right.data();
        in.count = n;
        // comparable is 5 short of count whenever n > 5, so both tables must also agree on the
        // bins past it.
        in.comparable = n > 5 ? n - 5 : n;
        in.size = 8192.0f;
        // Phase advance per bin index over one 512-sample hop of an 8192-point transform:
        // 512·2π/8192 = π/8 ≈ 0.3927 rad.
        in.expected_step = 512.0f * kTwoPiF / 8192.0f;
        // 48000 / (512·2π) ≈ 14.92 Hz per radian of phase over one hop.
        in.hz_per_radian = 48000.0f / (512.0f * kTwoPiF);
        in.sample_rate_hz = 48000.0f;
        in.nyquist_hz = 24000.0f;
        scalar.phase_advance(in, a.data(), c.data());
        vector_kernels->phase_advance(in, b.data(), d.data());
        for (std::size_t k = 0; k < n; ++k) {
            ASSERT_TRUE(same_bits(a[k], b[k])) << "delta " << k;
            ASSERT_TRUE(same_bits(c[k], d[k])) << "frequency " << k;
        }
    }
}

TEST(SpectrumKernels, Avx2MatchesScalarBitForBit) { expect_same_as_scalar(avx2_spectrum_kernels()); }

TEST(SpectrumKernels, Avx512MatchesScalarBitForBit) { expect_same_as_scalar(avx512_spectrum_kernels()); }

}  // namespace
}  // namespace corvanite
