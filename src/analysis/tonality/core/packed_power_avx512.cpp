// AVX-512F form of the component search's peak search; equal bit for bit to the scalar form in
// packed_power.cpp (the same operations per value, no fused multiply-adds). AVX-512F has no
// addsub and no horizontal add: a - b is computed as a + (-b), which IEEE arithmetic rounds
// identically, and re^2 + im^2 as the sum of the two lanes, which is commutative.
// GCC 12's AVX-512 headers start some permutes from an undefined register and warn about it.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <cmath>

#include "analysis/tonality/core/kernel_elements.hpp"
#include "analysis/tonality/core/packed_power.hpp"

namespace corvanite::tonality {

namespace {

inline __m512d flip_signs(__m512d v, __m512i signs) {
    return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(v), signs));
}

// Four splits at once: z1 = [Z_0 ... Z_3], partners = [P_0 ... P_3], w = [W_0 ... W_3];
// returns the powers [lo_0, hi_0, ..., lo_3, hi_3].
inline __m512d split_powers_four(__m512d z1, __m512d partners, __m512d w) {
    const __m512d half = _mm512_set1_pd(0.5);
    const __m512i odd_signs = _mm512_castpd_si512(_mm512_set_pd(-0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0));
    const __m512i even_signs = _mm512_castpd_si512(_mm512_set_pd(0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0));
    const __m512d z2 = flip_signs(partners, odd_signs);
    const __m512d e = _mm512_mul_pd(_mm512_add_pd(z1, z2), half);
    const __m512d diff = _mm512_mul_pd(_mm512_sub_pd(z1, z2), half);  // [dr/2, di/2]
    // o = (di/2, -(dr/2))
    const __m512d o = flip_signs(_mm512_permute_pd(diff, 0x55), odd_signs);
    const __m512d w_re = _mm512_movedup_pd(w);
    const __m512d w_im = _mm512_permute_pd(w, 0xFF);
    // (w_re o_re - w_im o_im, w_re o_im + w_im o_re)
    const __m512d wo = _mm512_add_pd(_mm512_mul_pd(w_re, o),
                                     flip_signs(_mm512_mul_pd(w_im, _mm512_permute_pd(o, 0x55)), even_signs));
    const __m512d x = _mm512_add_pd(e, wo);
    const __m512d y = _mm512_sub_pd(e, wo);
    const __m512d xx = _mm512_mul_pd(x, x);
    const __m512d yy = _mm512_mul_pd(y, y);
    const __m512d x_sums = _mm512_add_pd(xx, _mm512_permute_pd(xx, 0x55));
    const __m512d y_sums = _mm512_add_pd(yy, _mm512_permute_pd(yy, 0x55));
    return _mm512_mask_blend_pd(0xAA, x_sums, y_sums);
}

}  // namespace

PowerPeak packed_peak_avx512(const fftw_complex* rows, std::size_t d, std::size_t g, const ComplexValue* twiddles,
                             const ComplexValue* row_twiddles, double* scratch) {
    // Row 0 and row g / 2 hold a sixteenth of the bins at most: the scalar elements suffice.
    const PowerPeak edges = self_paired_rows_peak(rows, d, g, twiddles);
    const std::size_t h = g / 2;
    if (h <= 1 || std::isnan(edges.power)) {
        return edges;  // no paired rows, or a NaN at bin 0 that nothing beats
    }

    // Row t pairs with row g - t, columns reversed; four columns per step (d is a multiple of
    // 16). The powers go to scratch in the order made, with four running maxima taking turns;
    // a NaN power never replaces a maximum.
    __m512d maxima[4];
    for (auto& v : maxima) v = _mm512_set1_pd(edges.power);
    double* out = scratch;
    for (std::size_t t = 1; t < h; ++t) {
        const fftw_complex* row = rows + t * d;
        const fftw_complex* partner_row = rows + (g - t) * d;
        const ComplexValue* factors = row_twiddles + t * d;
        for (std::size_t m = 0; m < d; m += 16) {
            for (std::size_t u = 0; u < 4; ++u) {
                const std::size_t col = m + 4 * u;
                const __m512d z1 = _mm512_loadu_pd(row[col]);
                // [P(d - 4 - col) ... P(d - 1 - col)] reversed into [P(d - 1 - col) ... P(d - 4 - col)].
                const __m512d reversed = _mm512_loadu_pd(partner_row[d - 4 - col]);
                const __m512d partners = _mm512_shuffle_f64x2(reversed, reversed, 0b00011011);
                const __m512d w = _mm512_loadu_pd(&factors[col].re);
                const __m512d powers = split_powers_four(z1, partners, w);
                _mm512_storeu_pd(out, powers);
                out += 8;
                maxima[u] = _mm512_max_pd(powers, maxima[u]);
            }
        }
    }
    const __m512d all = _mm512_max_pd(_mm512_max_pd(maxima[0], maxima[1]), _mm512_max_pd(maxima[2], maxima[3]));
    alignas(64) double lanes[8];
    _mm512_store_pd(lanes, all);
    return paired_rows_peak_avx2(scratch, static_cast<std::size_t>(out - scratch), d, g, lanes, 8, edges);
}

}  // namespace corvanite::tonality
