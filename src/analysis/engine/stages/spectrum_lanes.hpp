#pragma once
// Eight-lane loops shared by the AVX2 and the AVX-512 kernels (included only by those two
// translation units, which are compiled with AVX2 enabled). The wrap of eight angles is
// the part each instruction set does its own way.

#include <immintrin.h>

#include <algorithm>
#include <complex>
#include <cstddef>

#include "analysis/engine/stages/spectrum_kernels.hpp"
#include "analysis/engine/stages/spectrum_math.hpp"

namespace corvanite::spectrum_lanes {
namespace {

using namespace spectrum_math;

// Splits four interleaved complex values into four reals and four imaginaries.
inline void split4(const std::complex<float>* bins, __m128& re, __m128& im) {
    const __m256 v = _mm256_loadu_ps(reinterpret_cast<const float*>(bins));
    const __m256 p = _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    re = _mm256_castps256_ps128(p);
    im = _mm256_extractf128_ps(p, 1);
}

inline __m128 power4(__m128 re, __m128 im) { return _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)); }

inline __m256d abs_pd(__m256d x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }

// Usable flags of eight bins as a lane mask.
inline __m256 usable8(const std::complex<float>* bins) {
    __m128 re0, im0, re1, im1;
    split4(bins, re0, im0);
    split4(bins + 4, re1, im1);
    const __m256 power = _mm256_set_m128(power4(re1, im1), power4(re0, im0));
    return _mm256_cmp_ps(power, _mm256_set1_ps(kUsablePower), _CMP_GT_OQ);
}

// std::clamp(v, lo, hi) and std::min(v, hi) lane by lane, NaN handling included.
inline __m256 clamp8(__m256 v, __m256 lo, __m256 hi) {
    const __m256 low = _mm256_blendv_ps(v, lo, _mm256_cmp_ps(v, lo, _CMP_LT_OQ));
    return _mm256_blendv_ps(low, hi, _mm256_and_ps(_mm256_cmp_ps(v, lo, _CMP_NLT_UQ), _mm256_cmp_ps(hi, v, _CMP_LT_OQ)));
}
inline __m256 min8(__m256 v, __m256 hi) { return _mm256_blendv_ps(v, hi, _mm256_cmp_ps(hi, v, _CMP_LT_OQ)); }

// The remainder of eight f32 values by the f32 2 pi when every |y| < 4 pi, where the f32
// subtraction is exact (Sterbenz): y - 2 pi, y + 2 pi or y itself. A remainder of -0 that
// the library would give for y = -2 pi comes out +0 here; the wrap that follows adds
// nothing to either and subtracts pi, so the wrapped angles agree bit for bit.
inline bool small_remainder8(__m256 y, __m256& rem) {
    const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 two_pi = _mm256_set1_ps(kTwoPiF);
    const __m256 limit = _mm256_set1_ps(2.0f * kTwoPiF);
    if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(y, abs_mask), limit, _CMP_LT_OQ)) != 0xff) {
        return false;
    }
    const __m256 above = _mm256_cmp_ps(y, two_pi, _CMP_GE_OQ);
    const __m256 below = _mm256_cmp_ps(y, _mm256_sub_ps(_mm256_setzero_ps(), two_pi), _CMP_LE_OQ);
    rem = _mm256_blendv_ps(y, _mm256_sub_ps(y, two_pi), above);
    rem = _mm256_blendv_ps(rem, _mm256_add_ps(y, two_pi), below);
    return true;
}

// The last steps of the wrap: plus 2 pi when negative, minus pi.
inline __m256 finish_wrap8(__m256 rem) {
    const __m256 negative = _mm256_cmp_ps(rem, _mm256_setzero_ps(), _CMP_LT_OQ);
    rem = _mm256_blendv_ps(rem, _mm256_add_ps(rem, _mm256_set1_ps(kTwoPiF)), negative);
    return _mm256_sub_ps(rem, _mm256_set1_ps(kPiF));
}

// Completes a wrap from remainders found in f64: gives them the sign of y, recomputes every
// lane with the scalar form when some quotient was too large for the exact f64 path.
inline __m256 finish_wide_wrap8(__m256 rem, __m256 y, bool exact) {
    const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    rem = _mm256_or_ps(_mm256_and_ps(rem, abs_mask), _mm256_andnot_ps(abs_mask, y));
    if (!exact) {
        alignas(32) float lanes[8];
        alignas(32) float source[8];
        _mm256_store_ps(source, y);
        for (int i = 0; i < 8; ++i) lanes[i] = exact_fmod_two_pi(source[i]);
        rem = _mm256_load_ps(lanes);
    }
    return finish_wrap8(rem);
}

template <typename Wrap>
inline void phase_advance_loop(const PhaseAdvanceInput& in, float* phase_delta, float* instantaneous_frequency,
                               Wrap wrap8) {
    const __m256 rate = _mm256_set1_ps(in.sample_rate_hz);
    const __m256 size = _mm256_set1_ps(in.size);
    const __m256 step = _mm256_set1_ps(in.expected_step);
    const __m256 hz_per_radian = _mm256_set1_ps(in.hz_per_radian);
    const __m256 nyquist = _mm256_set1_ps(in.nyquist_hz);
    const __m256 zero = _mm256_setzero_ps();
    std::size_t k = 0;
    const std::size_t vector_end = std::min(in.count, in.comparable) / 8 * 8;
    for (; k < vector_end; k += 8) {
        const __m256 kf = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(k)),
                                                              _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
        const __m256 centre = _mm256_div_ps(_mm256_mul_ps(rate, kf), size);
        const __m256 usable = _mm256_and_ps(usable8(in.bins + k), usable8(in.previous_bins + k));
        const __m256 advance =
            wrap8(_mm256_sub_ps(_mm256_loadu_ps(in.phases + k), _mm256_loadu_ps(in.previous_phases + k)));
        const __m256 delta = wrap8(_mm256_sub_ps(advance, _mm256_mul_ps(kf, step)));
        const __m256 frequency = clamp8(_mm256_add_ps(centre, _mm256_mul_ps(delta, hz_per_radian)), zero, nyquist);
        _mm256_storeu_ps(phase_delta + k, _mm256_and_ps(delta, usable));
        _mm256_storeu_ps(instantaneous_frequency + k, _mm256_blendv_ps(min8(centre, nyquist), frequency, usable));
    }
    for (; k < in.count; ++k) phase_advance_bin(in, k, phase_delta, instantaneous_frequency);
}

template <typename Wrap>
inline void stereo_phase_difference_loop(const std::complex<float>* left, const std::complex<float>* right,
                                         const float* left_phases, const float* right_phases, std::size_t count,
                                         float* out, Wrap wrap8) {
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 usable = _mm256_and_ps(usable8(left + k), usable8(right + k));
        const __m256 difference =
            wrap8(_mm256_sub_ps(_mm256_loadu_ps(left_phases + k), _mm256_loadu_ps(right_phases + k)));
        _mm256_storeu_ps(out + k, _mm256_and_ps(difference, usable));
    }
    for (; k < count; ++k) {
        out[k] = stereo_phase_difference_bin(left[k], right[k], left_phases[k], right_phases[k]);
    }
}

}  // namespace
}  // namespace corvanite::spectrum_lanes
