// AVX2 forms of the component search's hot loops; equal bit for bit to packed_power.cpp
// (the same operations in the same order, no fused multiply-adds).
#include <immintrin.h>

#include <cmath>

#include "analysis/tonality/core/kernel_elements.hpp"
#include "analysis/tonality/core/packed_power.hpp"

namespace corvanite::tonality {

namespace {

inline __m128d load_complex(const fftw_complex* c) { return _mm_loadu_pd(*c); }
inline __m128d load_twiddle(const ComplexValue* w) { return _mm_loadu_pd(&w->re); }

// Two splits at once (a and b): packed values, partners and twiddles; writes the four powers.
inline void split_powers_two(__m128d z1_a, __m128d z1_b, __m128d p_a, __m128d p_b, __m128d w_a, __m128d w_b,
                             double* lo_a, double* hi_a, double* lo_b, double* hi_b) {
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d conj_sign = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    const __m256d z1 = _mm256_set_m128d(z1_b, z1_a);
    const __m256d z2 = _mm256_xor_pd(_mm256_set_m128d(p_b, p_a), conj_sign);
    const __m256d w = _mm256_set_m128d(w_b, w_a);
    const __m256d e = _mm256_mul_pd(_mm256_add_pd(z1, z2), half);
    const __m256d diff = _mm256_mul_pd(_mm256_sub_pd(z1, z2), half);  // [dr/2, di/2]
    // o = (di/2, -(dr/2))
    const __m256d o = _mm256_xor_pd(_mm256_permute_pd(diff, 0b0101), conj_sign);
    const __m256d w_re = _mm256_movedup_pd(w);
    const __m256d w_im = _mm256_permute_pd(w, 0b1111);
    // (w_re o_re - w_im o_im, w_re o_im + w_im o_re)
    const __m256d wo = _mm256_addsub_pd(_mm256_mul_pd(w_re, o), _mm256_mul_pd(w_im, _mm256_permute_pd(o, 0b0101)));
    const __m256d x = _mm256_add_pd(e, wo);
    const __m256d y = _mm256_sub_pd(e, wo);
    // [lo_a, hi_a, lo_b, hi_b]
    const __m256d powers = _mm256_hadd_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y));
    const __m128d a = _mm256_castpd256_pd128(powers);
    const __m128d b = _mm256_extractf128_pd(powers, 1);
    _mm_storel_pd(lo_a, a);
    _mm_storeh_pd(hi_a, a);
    _mm_storel_pd(lo_b, b);
    _mm_storeh_pd(hi_b, b);
}

}  // namespace

void packed_power_avx2(const fftw_complex* rows, std::size_t d, std::size_t g, const ComplexValue* twiddles,
                       double* power) {
    constexpr std::size_t n = kPackedLength;
    split_powers(rows[0], rows[0], twiddles[0], &power[0], &power[n]);
    std::size_t m = 1;
    for (; m + 1 < d / 2; m += 2) {
        const std::size_t k = g * m;
        split_powers_two(load_complex(rows + m), load_complex(rows + m + 1), load_complex(rows + d - m),
                         load_complex(rows + d - m - 1), load_twiddle(&twiddles[k]), load_twiddle(&twiddles[k + g]),
                         &power[k], &power[n - k], &power[k + g], &power[n - k - g]);
    }
    for (; m < d / 2; ++m) {
        const std::size_t k = g * m;
        split_powers(rows[m], rows[d - m], twiddles[k], &power[k], &power[n - k]);
    }
    const double* middle = rows[d / 2];
    power[n / 2] = middle[0] * middle[0] + middle[1] * middle[1];
    if (g == 1) {
        return;
    }

    const std::size_t h = g / 2;
    const fftw_complex* half_row = rows + h * d;
    for (m = 0; m + 1 < d / 2; m += 2) {
        const std::size_t k = h + g * m;
        split_powers_two(load_complex(half_row + m), load_complex(half_row + m + 1),
                         load_complex(half_row + d - 1 - m), load_complex(half_row + d - 2 - m),
                         load_twiddle(&twiddles[k]), load_twiddle(&twiddles[k + g]), &power[k], &power[n - k],
                         &power[k + g], &power[n - k - g]);
    }
    for (; m < d / 2; ++m) {
        const std::size_t k = h + g * m;
        split_powers(half_row[m], half_row[d - 1 - m], twiddles[k], &power[k], &power[n - k]);
    }

    for (std::size_t t0 = 1; t0 < h; t0 += kPowerRowTile) {
        const std::size_t t1 = t0 + kPowerRowTile < h ? t0 + kPowerRowTile : h;
        for (std::size_t col = 0; col < d; ++col) {
            const std::size_t reversed = d - 1 - col;
            std::size_t t = t0;
            for (; t + 1 < t1; t += 2) {
                const std::size_t k = t + g * col;
                split_powers_two(load_complex(rows + t * d + col), load_complex(rows + (t + 1) * d + col),
                                 load_complex(rows + (g - t) * d + reversed),
                                 load_complex(rows + (g - t - 1) * d + reversed), load_twiddle(&twiddles[k]),
                                 load_twiddle(&twiddles[k + 1]), &power[k], &power[n - k], &power[k + 1],
                                 &power[n - k - 1]);
            }
            for (; t < t1; ++t) {
                const std::size_t k = t + g * col;
                split_powers(rows[t * d + col], rows[(g - t) * d + reversed], twiddles[k], &power[k],
                                 &power[n - k]);
            }
        }
    }
}

std::size_t peak_bin_avx2(const double* power, std::size_t count) {
    if (std::isnan(power[0])) {
        return 0;
    }
    // The largest value first (a NaN operand in the first position yields the second), then
    // its first index.
    __m256d best4 = _mm256_set1_pd(power[0]);
    std::size_t q = 0;
    for (; q + 4 <= count; q += 4) {
        best4 = _mm256_max_pd(_mm256_loadu_pd(power + q), best4);
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, best4);
    double best = lanes[0];
    for (int i = 1; i < 4; ++i) {
        if (lanes[i] > best) best = lanes[i];
    }
    for (; q < count; ++q) {
        if (power[q] > best) best = power[q];
    }
    const __m256d target = _mm256_set1_pd(best);
    q = 0;
    for (; q + 4 <= count; q += 4) {
        const int mask = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(power + q), target, _CMP_EQ_OQ));
        if (mask != 0) {
            return q + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
    }
    for (; q < count; ++q) {
        if (power[q] == best) return q;
    }
    return 0;
}

}  // namespace corvanite::tonality
