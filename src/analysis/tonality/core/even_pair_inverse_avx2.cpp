// The fold of a pair's power spectra (even_pair_inverse.hpp) with AVX2: bins j and j + 1 at a
// time, each with the same operations as the SSE2 form; the terms of r[1] of even and odd j
// go into the two halves of one register, added at the end.

#include <immintrin.h>

#include "analysis/tonality/core/even_pair_inverse.hpp"

namespace corvanite::tonality {

namespace {

// Swaps the two complex values of a register.
__m256d swap_halves(__m256d values) { return _mm256_permute2f128_pd(values, values, 0x01); }

// (|v + conj m|^2, |v - conj m|^2) of both complex values of `v` against those of `mirror`.
__m256d pair_powers_of(__m256d v, __m256d mirror) {
    const __m256d conjugate = _mm256_xor_pd(mirror, _mm256_set_pd(-0.0, 0.0, -0.0, 0.0));
    const __m256d sum = _mm256_add_pd(v, conjugate);
    const __m256d difference = _mm256_sub_pd(v, conjugate);
    const __m256d sum_squares = _mm256_mul_pd(sum, sum);
    const __m256d difference_squares = _mm256_mul_pd(difference, difference);
    return _mm256_add_pd(_mm256_unpacklo_pd(sum_squares, difference_squares),
                         _mm256_unpackhi_pd(sum_squares, difference_squares));
}

}  // namespace

void fold_even_bins_avx2(const fftw_complex* spectrum, const EvenFoldTable& table, fftw_complex* fold,
                         std::size_t first, std::size_t end, double odd[2]) {
    const std::size_t length = table.length;
    const std::size_t half = length / 2;
    const double* z = &spectrum[0][0];
    double* out = &fold[0][0];
    __m256d odd_sums = _mm256_setzero_pd();
    for (std::size_t j = first; j + 2 <= end; j += 2) {
        // Bins j, j + 1; their mirrors M - j, M - j - 1; L - j, L - j - 1 and L + j, L + j + 1.
        const __m256d low = pair_powers_of(_mm256_loadu_pd(z + 2 * j),
                                           swap_halves(_mm256_loadu_pd(z + 2 * (length - j - 1))));
        const __m256d high = pair_powers_of(swap_halves(_mm256_loadu_pd(z + 2 * (half - j - 1))),
                                            _mm256_loadu_pd(z + 2 * (half + j)));
        const __m256d sum = _mm256_add_pd(low, high);
        const __m256d difference = _mm256_sub_pd(low, high);
        const __m256d spread = _mm256_mul_pd(_mm256_loadu_pd(&table.sines[2 * j]), difference);
        _mm256_storeu_pd(out + 2 * j, _mm256_sub_pd(sum, spread));
        _mm256_storeu_pd(out + 2 * (half - j - 1), swap_halves(_mm256_add_pd(sum, spread)));
        odd_sums = _mm256_add_pd(odd_sums, _mm256_mul_pd(_mm256_loadu_pd(&table.cosines[2 * j]), difference));
    }
    const __m128d odd_sum = _mm_add_pd(_mm256_castpd256_pd128(odd_sums), _mm256_extractf128_pd(odd_sums, 1));
    _mm_storeu_pd(odd, _mm_add_pd(_mm_loadu_pd(odd), odd_sum));
}

}  // namespace corvanite::tonality
