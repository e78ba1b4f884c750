/*
 * Tests the step that recovers the inverse transforms of two real blocks' power spectra from one
 * complex transform holding the blocks as its real and imaginary parts. EvenFoldTable::create sets
 * up the table for the length. fold_even_pair then writes a half-length array and two odd_start
 * values, a half-length forward FFT runs on that array, and unfold_even_pair writes the requested
 * number of lags for each block. The AVX2 and SSE2 fold kernels are compared, and unfold must
 * leave entries past its count untouched.
 */
#include "analysis/tonality/core/even_pair_inverse.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "stft/fftw_owners.hpp"

namespace corvanite::tonality {
namespace {

// Every lag up to half the length, against the inverse transform summed term by term from the
// two bands' powers (|Z[k] + conj Z[M - k]|^2 and |Z[k] - conj Z[M - k]|^2 of a transform of
// two real blocks), for the lengths the ACFs use and a small one.
TEST(EvenPairInverse, UnfoldsTwiceTheInverseTransformOfBothBandsPowers) {
    // A small length and the transform lengths the ACFs use.
    for (const std::size_t length : {std::size_t{16}, std::size_t{1280}, std::size_t{1600}, std::size_t{10752}}) {
        SCOPED_TRACE(length);
        const std::size_t half = length / 2;
        std::mt19937 rng(static_cast<unsigned>(length));
        std::normal_distribution<double> noise(0.0, 1.0);
        // Two real blocks (zero over the last third, as the ACF's padded blocks), one transform.
        FftwArray<fftw_complex> blocks(length);
        FftwArray<fftw_complex> spectrum(length);
        for (std::size_t i = 0; i < 2 * length / 3; ++i) {
            // Negative values are clipped to zero, as in the ACF's blocks; the second block adds a
            // sinusoid.
            blocks[i][0] = std::max(noise(rng), 0.0);
            blocks[i][1] = std::max(noise(rng) + 0.5 * std::sin(0.03 * static_cast<double>(i)), 0.0);
        }
        const FftwPlan forward(fftw_plan_dft_1d(static_cast<int>(length), blocks.data(), spectrum.data(),
                                                FFTW_FORWARD, FFTW_ESTIMATE));
        fftw_execute(forward.get());
        std::vector<double> first(length), second(length);
        for (std::size_t k = 0; k < length; ++k) {
            // The mirror bin is (M - k) mod M, so k = 0 pairs with itself and k = 1 with M - 1.
            const std::size_t mirror = (length - k) % length;
            const double sum_re = spectrum[k][0] + spectrum[mirror][0];
            // Conjugating Z[mirror] flips its imaginary part, so the sum subtracts the imaginary
            // parts.
            const double sum_im = spectrum[k][1] - spectrum[mirror][1];
            const double difference_re = spectrum[k][0] - spectrum[mirror][0];
            // In the difference the conjugate's imaginary part is added.
            const double difference_im = spectrum[k][1] + spectrum[mirror][1];
            first[k] = sum_re * sum_re + sum_im * sum_im;
            second[k] = difference_re * difference_re + difference_im * difference_im;
        }

        const EvenFoldTable table = EvenFoldTable::create(length);
        FftwArray<fftw_complex> fold(half);
        FftwArray<fftw_complex> folded(half);
        const FftwPlan transform(
            fftw_plan_dft_1d(static_cast<int>(half), fold.data(), folded.data(), FFTW_FORWARD, FFTW_ESTIMATE));
        double odd_start[2];
        // Fills the half-length input of the transform below and the two odd_start values that
        // unfold needs.
        fold_even_pair(spectrum.data(), table, fold.data(), odd_start);
        fftw_execute(transform.get());
        std::vector<double> a(half, -1.0), b(half, -1.0);
        // All half lags are asked for, so every value checked below is written.
        unfold_even_pair(folded.data(), length, odd_start, a.data(), b.data(), half);

        for (std::size_t n = 0; n < half; ++n) {
            double expected_a = 0.0;
            double expected_b = 0.0;
            for (std::size_t k = 0; k < length; ++k) {
                // k * n is reduced modulo the length in integers, so the cosine argument stays
                // below 2 pi.
                const double c = std::cos(2.0 * std::numbers::pi * static_cast<double>((k * n) % length) /
                                          static_cast<double>(length));
                expected_a += first[k] * c;
                expected_b += second[k] * c;
            }
            // The tolerance grows with the block's lag-0 power times the length, the size of the
            // summed terms.
            ASSERT_NEAR(a[n], 2.0 * expected_a, 1e-11 * first[0] * static_cast<double>(length)) << "lag " << n;
            ASSERT_NEAR(b[n], 2.0 * expected_b, 1e-11 * second[0] * static_cast<double>(length)) << "lag " << n;
        }
    }
}

// The AVX2 and SSE2 forms fold every bin alike and differ only in the rounding of r[1].
TEST(EvenPairInverse, TheFoldsOfBothInstructionSetsAgree) {
    if (!__builtin_cpu_supports("avx2")) {
        GTEST_SKIP() << "no AVX2";
    }
    const std::size_t length = 1600;
    const std::size_t half = length / 2;
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    FftwArray<fftw_complex> spectrum(length);
    for (std::size_t k = 0; k < length; ++k) {
        spectrum[k][0] = noise(rng);
        spectrum[k][1] = noise(rng);
    }
    const EvenFoldTable table = EvenFoldTable::create(length);
    FftwArray<fftw_complex> wide(half), narrow(half);
    // Both start from the same values, so any difference afterwards comes from the kernels.
    double wide_odd[2] = {0.25, -0.5};
    double narrow_odd[2] = {0.25, -0.5};
    // Both kernels fold the same bin range, from 1 to half / 2 - 1.
    fold_even_bins_avx2(spectrum.data(), table, wide.data(), 1, half / 2 - 1, wide_odd);
    fold_even_bins_sse2(spectrum.data(), table, narrow.data(), 1, half / 2 - 1, narrow_odd);
    // Every output entry must match exactly, across the whole half-length array.
    for (std::size_t j = 0; j < half; ++j) {
        EXPECT_EQ(wide[j][0], narrow[j][0]) << j;
        EXPECT_EQ(wide[j][1], narrow[j][1]) << j;
    }
    // Only these two values may round differently, so they are compared loosely.
    EXPECT_NEAR(wide_odd[0], narrow_odd[0], 1e-12 * std::abs(narrow_odd[0]));
    EXPECT_NEAR(wide_odd[1], narrow_odd[1], 1e-12 * std::abs(narrow_odd[1]));
}

// Only the lags asked for are written.
TEST(EvenPairInverse, WritesNothingBeyondTheCount) {
    const std::size_t length = 64;
    FftwArray<fftw_complex> spectrum(length);
    // The only value the test sets is the lag-0 bin.
    spectrum[0][0] = 1.0;
    const EvenFoldTable table = EvenFoldTable::create(length);
    FftwArray<fftw_complex> fold(length / 2);
    double odd_start[2];
    fold_even_pair(spectrum.data(), table, fold.data(), odd_start);
    // Prefilled with 7.0; with a count of 5, entries 5 to 31 must keep it.
    std::vector<double> a(32, 7.0), b(32, 7.0);
    unfold_even_pair(fold.data(), length, odd_start, a.data(), b.data(), 5);
    for (std::size_t n = 5; n < 32; ++n) {
        EXPECT_EQ(a[n], 7.0);
        EXPECT_EQ(b[n], 7.0);
    }
}

}  // namespace
}  // namespace corvanite::tonality
