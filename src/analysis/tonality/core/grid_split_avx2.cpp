// AVX2 form of the coarse grid's split; equal bit for bit to grid_split_scalar (split_powers_pair
// equals split_powers, and the largest of a set of powers does not depend on the order).
#include <immintrin.h>

#include "analysis/tonality/core/grid_split.hpp"
#include "analysis/tonality/core/kernel_elements.hpp"
#include "analysis/tonality/core/split_avx2.hpp"

namespace corvanite::tonality {

double grid_split_avx2(const fftw_complex* z, std::size_t half, std::size_t stride, const ComplexValue* bin_twiddles,
                       double* power) {
    grid_split_edges(z, half, bin_twiddles, power);
    __m256d largest = _mm256_setzero_pd();
    std::size_t k = 1;
    for (; k + 2 <= half / 2; k += 2) {
        const __m256d z1 = _mm256_loadu_pd(z[k]);
        // [z(half - k - 1), z(half - k)] swapped into [z(half - k), z(half - k - 1)].
        const __m256d reversed = _mm256_loadu_pd(z[half - k - 1]);
        const __m256d partners = _mm256_permute2f128_pd(reversed, reversed, 0x01);
        const __m256d w = _mm256_loadu2_m128d(&bin_twiddles[(k + 1) * stride].re, &bin_twiddles[k * stride].re);
        const __m256d powers = split_powers_pair(z1, partners, w);
        // [lo_k, hi_k, lo_k+1, hi_k+1] into [lo_k, lo_k+1, hi_k+1, hi_k]
        const __m256d ordered = _mm256_permute4x64_pd(powers, 0b01111000);
        _mm_storeu_pd(power + k, _mm256_castpd256_pd128(ordered));
        _mm_storeu_pd(power + half - k - 1, _mm256_extractf128_pd(ordered, 1));
        largest = _mm256_max_pd(powers, largest);
    }
    for (; k < half / 2; ++k) {
        split_powers(z[k], z[half - k], bin_twiddles[k * stride], &power[k], &power[half - k]);
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, largest);
    double result = 0.0;
    for (const double lane : lanes) result = lane > result ? lane : result;
    // The edges and the bins of the scalar tail.
    for (const std::size_t edge : {std::size_t{0}, half / 2, half}) {
        result = power[edge] > result ? power[edge] : result;
    }
    for (std::size_t tail = k; tail < half / 2; ++tail) {
        result = power[tail] > result ? power[tail] : result;
        result = power[half - tail] > result ? power[half - tail] : result;
    }
    return result;
}

}  // namespace corvanite::tonality
