#pragma once
// The split step of a packed real transform, two bins at a time, for the AVX2 files only
// (include it from *_avx2.cpp): equal bit for bit to split_powers in kernel_elements.hpp.

#include <immintrin.h>

namespace corvanite::tonality {

// Two splits at once: z1 = [Z_a, Z_b], partners = [P_a, P_b], w = [W_a, W_b]; returns the
// powers [lo_a, hi_a, lo_b, hi_b].
inline __m256d split_powers_pair(__m256d z1, __m256d partners, __m256d w) {
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d conj_sign = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    const __m256d z2 = _mm256_xor_pd(partners, conj_sign);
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
    return _mm256_hadd_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y));
}

}  // namespace corvanite::tonality
