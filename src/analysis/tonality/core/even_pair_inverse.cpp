/*
 * Builds the fold tables and runs the fold and unfold of two bands' power spectra set out in the
 * header. fold_even_pair reads the pair transform Z and writes L folded values plus the start of
 * each band's odd-lag recurrence. An L-point forward transform of the fold must run between the
 * two steps, and unfold_even_pair turns that transform back into both autocorrelations. The fold's
 * inner bins go to the AVX2 kernel where the processor has it and to the SSE2 loop for the rest,
 * so both kernels keep one layout: real lanes for the first band, imaginary lanes for the second.
 */
#include "analysis/tonality/core/even_pair_inverse.hpp"

#include <emmintrin.h>

#include <cmath>
#include <numbers>

#include "core/contract.hpp"

namespace corvanite::tonality {

namespace {

// The two bands' powers at bins k and M - k (a complex value and its mirror, z[k] and z[M - k]):
// (|z[k] + conj z[M - k]|^2, |z[k] - conj z[M - k]|^2), in SSE2 registers (re, im) so that no
// value goes through memory between the steps.
__m128d pair_power_at(const fftw_complex* z, std::size_t length, std::size_t k) {
    const __m128d value = _mm_loadu_pd(z[k]);
    // Z[M - 0] would be Z[M], which wraps to Z[0], so k = 0 is its own mirror.
    const __m128d mirror = _mm_loadu_pd(z[k == 0 ? 0 : length - k]);
    // Flips the sign of the high lane only, the imaginary part, giving conj Z[M - k].
    const __m128d conjugate = _mm_xor_pd(mirror, _mm_set_pd(-0.0, 0.0));
    const __m128d sum = _mm_add_pd(value, conjugate);
    const __m128d difference = _mm_sub_pd(value, conjugate);
    const __m128d sum_squares = _mm_mul_pd(sum, sum);
    const __m128d difference_squares = _mm_mul_pd(difference, difference);
    // unpacklo pairs the squared real parts of sum and difference and unpackhi the squared
    // imaginary parts, so the add gives (|sum|^2, |difference|^2), one band per lane.
    return _mm_add_pd(_mm_unpacklo_pd(sum_squares, difference_squares),
                      _mm_unpackhi_pd(sum_squares, difference_squares));
}

}  // namespace

EvenFoldTable EvenFoldTable::create(std::size_t length) {
    // L = M / 2 must be even so that the middle bin L / 2 exists and each inner bin j has a
    // distinct mirror L - j.
    contract(length >= 4 && length % 4 == 0, "even fold length must be a multiple of four");
    EvenFoldTable table;
    table.length = length;
    const std::size_t half = length / 2;
    table.sines.resize(half);
    table.cosines.resize(half);
    // j < L / 2 fills all L entries, two per bin; for M = 8, L = 4: entries 0 and 1 hold 2 sin 0 =
    // 0, entries 2 and 3 hold 2 sin(pi / 4).
    for (std::size_t j = 0; j < half / 2; ++j) {
        const double angle = std::numbers::pi * static_cast<double>(j) / static_cast<double>(half);
        table.sines[2 * j] = table.sines[2 * j + 1] = 2.0 * std::sin(angle);
        table.cosines[2 * j] = table.cosines[2 * j + 1] = 4.0 * std::cos(angle);
    }
    return table;
}

void fold_even_bins_sse2(const fftw_complex* spectrum, const EvenFoldTable& table, fftw_complex* fold,
                         std::size_t first, std::size_t end, double odd[2]) {
    const std::size_t length = table.length;
    const std::size_t half = length / 2;
    // Adds onto the caller's running sum, so this loop continues where the AVX2 kernel stopped.
    __m128d odd_sum = _mm_loadu_pd(odd);
    for (std::size_t j = first; j < end; ++j) {
        // low holds C[j] of both bands and high holds C[L - j]; the header's formula then gives
        // fold[j] and fold[L - j] together.
        const __m128d low = pair_power_at(spectrum, length, j);
        const __m128d high = pair_power_at(spectrum, length, half - j);
        const __m128d sum = _mm_add_pd(low, high);
        const __m128d difference = _mm_sub_pd(low, high);
        const __m128d spread = _mm_mul_pd(_mm_loadu_pd(&table.sines[2 * j]), difference);
        _mm_storeu_pd(fold[j], _mm_sub_pd(sum, spread));
        _mm_storeu_pd(fold[half - j], _mm_add_pd(sum, spread));
        // 4 cos times the difference is twice the r[1] term, because odd holds 2 r[1].
        odd_sum = _mm_add_pd(odd_sum, _mm_mul_pd(_mm_loadu_pd(&table.cosines[2 * j]), difference));
    }
    _mm_storeu_pd(odd, odd_sum);
}

void fold_even_pair(const fftw_complex* spectrum, const EvenFoldTable& table, fftw_complex* fold,
                    double odd_start[2]) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const std::size_t length = table.length;
    const std::size_t half = length / 2;
    const __m128d first = pair_power_at(spectrum, length, 0);
    const __m128d last = pair_power_at(spectrum, length, half);
    const __m128d two = _mm_set1_pd(2.0);
    _mm_storeu_pd(fold[0], _mm_add_pd(first, last));
    // Starts 2 r[1] of each band at 2 (C[0] - C[L]); the inner bins add their terms to it.
    _mm_storeu_pd(odd_start, _mm_mul_pd(two, _mm_sub_pd(first, last)));
    std::size_t j = 1;
    if (avx2) {
        // The even number of inner bins 1 ... L/2 - 1 that goes to AVX2; for M = 1280 (L/2 = 320)
        // that is 318 bins, j = 1 ... 318, which leaves j = 319 to SSE2.
        const std::size_t paired = (half / 2 - 1) / 2 * 2;
        fold_even_bins_avx2(spectrum, table, fold, j, j + paired, odd_start);
        j += paired;
    }
    fold_even_bins_sse2(spectrum, table, fold, j, half / 2, odd_start);
    // The middle bin is its own mirror, and its cosine is cos(pi / 2) = 0, so it adds nothing to
    // r[1].
    _mm_storeu_pd(fold[half / 2], _mm_mul_pd(two, pair_power_at(spectrum, length, half / 2)));
}

void unfold_even_pair(const fftw_complex* folded, std::size_t length, const double odd_start[2], double* a, double* b,
                      std::size_t count) {
    const std::size_t half = length / 2;
    contract(count <= half, "even fold read beyond half its length");
    // (2 r[2k - 1] of a, of b); each step subtracts Im of its difference from a's and adds Re to b's.
    __m128d odd = _mm_loadu_pd(odd_start);
    const __m128d negate_first = _mm_set_pd(0.0, -0.0);
    std::size_t k = 0;
    // Each step k yields lags 2k and 2k + 1 of both bands, so count lags take ceil(count / 2)
    // steps.
    for (; 2 * k < count; ++k) {
        const __m128d value = _mm_loadu_pd(folded[k]);
        const __m128d mirror = _mm_loadu_pd(folded[k == 0 ? 0 : half - k]);
        // Re Y[k] + Re Y[L - k] and Im Y[k] + Im Y[L - k] are twice each band's real transform
        // part, i.e. (2 r[2k] of a, 2 r[2k] of b).
        const __m128d even = _mm_add_pd(value, mirror);
        // At k = 0 odd already holds 2 r[1]; from k = 1 on, each step turns 2 r[2k - 1] into 2
        // r[2k + 1].
        if (k > 0) {
            const __m128d difference = _mm_sub_pd(value, mirror);
            // The shuffle swaps the difference to (Im, Re), and the mask negates the low lane,
            // giving (-Im, +Re).
            odd = _mm_add_pd(odd, _mm_xor_pd(_mm_shuffle_pd(difference, difference, 1), negate_first));
        }
        if (2 * k + 1 < count) {
            _mm_storeu_pd(a + 2 * k, _mm_unpacklo_pd(even, odd));
            _mm_storeu_pd(b + 2 * k, _mm_unpackhi_pd(even, odd));
        } else {
            // An odd count ends on an even lag, so only a[2k] and b[2k] are written and nothing
            // lands at index count; for count = 5, step 2 writes a[4] and b[4].
            _mm_storel_pd(a + 2 * k, even);
            _mm_storeh_pd(b + 2 * k, even);
        }
    }
}

}  // namespace corvanite::tonality
