// AVX-512F forms of the STFT stages' per-bin loops: the f64 parts (phase, magnitude,
// remainder) run eight lanes wide; everything repeats the scalar form's operations in
// the same order (no fused multiply-adds), so results match bit for bit. Lanes that need
// the scalar form's rare paths are recomputed with it.

// GCC 12's own AVX headers trip -Wmaybe-uninitialized in their conversion helpers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include "analysis/engine/stages/spectrum_lanes.hpp"

namespace corvanite {
namespace {

using namespace spectrum_math;
using namespace spectrum_lanes;

// Clears the sign bit of each f64 lane with an integer and-not, giving |x| for every value
// including -0.
inline __m512d abs512(__m512d x) {
    return _mm512_castsi512_pd(_mm512_andnot_si512(_mm512_set1_epi64(static_cast<long long>(0x8000000000000000ull)),
                                                   _mm512_castpd_si512(x)));
}

// Sets a lane's bit where the f64 sign bit is set, so -0 counts as well as negative values. phase8
// uses it as the re < 0 test.
inline __mmask8 sign_mask512(__m512d x) {
    return _mm512_test_epi64_mask(_mm512_castpd_si512(x),
                                  _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ull)));
}

// Splits eight interleaved complex values into eight reals and eight imaginaries.
inline void split8(const std::complex<float>* bins, __m256& re, __m256& im) {
    // Loads sixteen floats, eight (re, im) pairs. The permutation moves the even indices (the
    // reals) into the low 256 bits and the odd indices (the imaginaries) into the high.
    const __m512 v = _mm512_loadu_ps(reinterpret_cast<const float*>(bins));
    const __m512 p =
        _mm512_permutexvar_ps(_mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15), v);
    re = _mm512_castps512_ps256(p);
    // The high half is read through a 64-bit view, because extracting eight floats needs AVX-512DQ
    // while extractf64x4 is plain AVX-512F; the bits are unchanged.
    im = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(p), 1));
}

// The same Horner evaluation as atan_small4, eight lanes wide, with the same order of adds and
// multiplies.
inline __m512d atan_small8(__m512d u) {
    const __m512d u2 = _mm512_mul_pd(u, u);
    __m512d sum = _mm512_set1_pd(kAtanSeries.c[kAtanTerms - 1]);
    for (int k = kAtanTerms - 2; k >= 0; --k) {
        sum = _mm512_add_pd(_mm512_set1_pd(kAtanSeries.c[k]), _mm512_mul_pd(u2, sum));
    }
    return _mm512_mul_pd(u, sum);
}

// Eight phases; false when a lane is not finite (the caller uses the scalar form then).
inline bool phase8(__m256 re, __m256 im, __m256& out) {
    const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 finite_limit = _mm256_set1_ps(3.4028235e38f);
    // A lane is finite when both |re| and |im| are at most FLT_MAX. An infinity or NaN in any of
    // the eight lanes sends the group to bin_phase.
    const __m256 finite = _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(re, abs_mask), finite_limit, _CMP_LE_OQ),
                                        _mm256_cmp_ps(_mm256_and_ps(im, abs_mask), finite_limit, _CMP_LE_OQ));
    if (_mm256_movemask_ps(finite) != 0xff) {
        return false;
    }
    const __m512d x = _mm512_cvtps_pd(re);
    const __m512d y = _mm512_cvtps_pd(im);
    const __m512d ax = abs512(x);
    const __m512d ay = abs512(y);
    // Mask blends take their second operand where the mask bit is set, the reverse of blendv's
    // operand roles. Here lo = min(|re|, |im|) and hi = max.
    const __mmask8 x_below_y = _mm512_cmp_pd_mask(ax, ay, _CMP_LT_OQ);
    const __m512d lo = _mm512_mask_blend_pd(x_below_y, ay, ax);
    const __m512d hi = _mm512_mask_blend_pd(x_below_y, ax, ay);
    // The band tests compare against tan(pi/16)*hi and tan(3pi/16)*hi, avoiding a division by hi.
    const __mmask8 first = _mm512_cmp_pd_mask(lo, _mm512_mul_pd(_mm512_set1_pd(kTanSixteenthPi), hi), _CMP_GT_OQ);
    const __mmask8 second =
        _mm512_cmp_pd_mask(lo, _mm512_mul_pd(_mm512_set1_pd(kTanThreeSixteenthsPi), hi), _CMP_GT_OQ);
    const __m512d zero = _mm512_setzero_pd();
    // Nested blends give c = 1 in the top band, tan(pi/8) in the middle and 0 below, and base
    // likewise pi/4, pi/8 or 0. Example: re = 3, im = 1 gives lo/hi = 1/3, the middle band and u
    // about -0.0711. The angle pi/8 + atan(u) is about 0.3218, which is atan(1/3).
    const __m512d c = _mm512_mask_blend_pd(second, _mm512_mask_blend_pd(first, zero, _mm512_set1_pd(kTanEighthPi)),
                                           _mm512_set1_pd(1.0));
    const __m512d base = _mm512_mask_blend_pd(
        second, _mm512_mask_blend_pd(first, zero, _mm512_set1_pd(kEighthPi)), _mm512_set1_pd(2.0 * kEighthPi));
    const __m512d u = _mm512_div_pd(_mm512_sub_pd(lo, _mm512_mul_pd(c, hi)), _mm512_add_pd(hi, _mm512_mul_pd(c, lo)));
    __m512d angle = _mm512_add_pd(base, atan_small8(u));
    // hi is 0 only when both parts are zero; that lane is forced to angle 0, which also covers the
    // NaN from 0/0.
    angle = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(hi, zero, _CMP_GT_OQ), zero, angle);
    // Where |im| > |re| the angle is reflected to pi/2 - angle; after that, a set sign bit on re
    // turns the angle into pi - angle.
    angle = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(ay, ax, _CMP_GT_OQ), angle,
                                 _mm512_sub_pd(_mm512_set1_pd(kHalfPi), angle));
    angle = _mm512_mask_blend_pd(sign_mask512(x), angle, _mm512_sub_pd(_mm512_set1_pd(kPi), angle));
    // Rounded to f32 once; im's sign is then copied onto the non-negative angle, -0 included.
    const __m256 magnitude = _mm256_and_ps(_mm512_cvtpd_ps(angle), abs_mask);
    out = _mm256_or_ps(magnitude, _mm256_andnot_ps(abs_mask, im));
    return true;
}

void phases_avx512(const std::complex<float>* bins, std::size_t count, float* out) {
    std::size_t k = 0;
    // Works in groups of eight bins. A non-finite group and the final count % 8 bins go through
    // bin_phase.
    for (; k + 8 <= count; k += 8) {
        __m256 re, im, phase;
        split8(bins + k, re, im);
        if (phase8(re, im, phase)) {
            _mm256_storeu_ps(out + k, phase);
        } else {
            for (std::size_t j = k; j < k + 8; ++j) out[j] = bin_phase(bins[j]);
        }
    }
    for (; k < count; ++k) out[k] = bin_phase(bins[k]);
}

// Computes ln f by s = (f - 1)/(f + 1) and a Horner polynomial in s squared, times s, in the same
// term order as log_near_one4.
inline __m512d log_near_one8(__m512d f) {
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d s = _mm512_div_pd(_mm512_sub_pd(f, one), _mm512_add_pd(f, one));
    const __m512d s2 = _mm512_mul_pd(s, s);
    __m512d sum = _mm512_set1_pd(kLogSeries.c[kLogTerms - 1]);
    for (int k = kLogTerms - 2; k >= 0; --k) {
        sum = _mm512_add_pd(_mm512_set1_pd(kLogSeries.c[k]), _mm512_mul_pd(s2, sum));
    }
    return _mm512_mul_pd(s, sum);
}

void levels_db_avx512(const std::complex<float>* bins, std::size_t count, float* out) {
    std::size_t k = 0;
    const __m256 floor_magnitude = _mm256_set1_ps(1e-12f);
    const __m256 finite_limit = _mm256_set1_ps(3.4028235e38f);
    for (; k + 8 <= count; k += 8) {
        __m256 re, im;
        split8(bins + k, re, im);
        const __m512d x = _mm512_cvtps_pd(re);
        const __m512d y = _mm512_cvtps_pd(im);
        // The magnitude is formed in f64, rounded to f32 and floored at 1e-12, which is -240 dB. A
        // NaN is not below the floor and reaches the finite test.
        __m256 m = _mm512_cvtpd_ps(_mm512_sqrt_pd(_mm512_add_pd(_mm512_mul_pd(x, x), _mm512_mul_pd(y, y))));
        m = _mm256_blendv_ps(m, floor_magnitude, _mm256_cmp_ps(m, floor_magnitude, _CMP_LT_OQ));
        // Any infinite or NaN magnitude among the eight sends the group to bin_level_db.
        if (_mm256_movemask_ps(_mm256_cmp_ps(m, finite_limit, _CMP_LE_OQ)) != 0xff) {
            for (std::size_t j = k; j < k + 8; ++j) out[j] = bin_level_db(bins[j]);
            continue;
        }
        const __m512i bits = _mm512_castpd_si512(_mm512_cvtps_pd(m));
        // Takes the biased exponent field, bits 52 to 62, as an integer. The OR into 2^52 turns it
        // exactly into a double, and subtracting 1023 removes the bias.
        const __m512i biased = _mm512_and_si512(_mm512_srli_epi64(bits, 52), _mm512_set1_epi64(0x7ff));
        // The biased exponent as a double, through the 2^52 pattern.
        const __m512d magic = _mm512_set1_pd(4503599627370496.0);
        __m512d exponent = _mm512_sub_pd(
            _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(biased, _mm512_castpd_si512(magic))), magic),
            _mm512_set1_pd(1023.0));
        // Mantissa bits under the exponent of 1.0 give f in [1, 2) with m = f * 2^e. Example: m =
        // 0.5 gives e = -1 and f = 1, so ln = -ln2, about -6.02 dB.
        __m512d mantissa = _mm512_castsi512_pd(
            _mm512_or_si512(_mm512_and_si512(bits, _mm512_set1_epi64(static_cast<long long>(kMantissaBits))),
                            _mm512_set1_epi64(static_cast<long long>(kExponentOfOne))));
        // An f above sqrt2 becomes f/2 with e + 1, keeping |s| within about 0.172.
        const __mmask8 high = _mm512_cmp_pd_mask(mantissa, _mm512_set1_pd(kSqrtTwo), _CMP_GT_OQ);
        mantissa = _mm512_mask_blend_pd(high, mantissa, _mm512_mul_pd(mantissa, _mm512_set1_pd(0.5)));
        exponent = _mm512_mask_blend_pd(high, exponent, _mm512_add_pd(exponent, _mm512_set1_pd(1.0)));
        // ln m = e*ln2 + ln f in f64; it is converted to log10 and rounded to f32 before the
        // multiplication by 20 in f32.
        const __m512d ln = _mm512_add_pd(_mm512_mul_pd(exponent, _mm512_set1_pd(kLnTwo)), log_near_one8(mantissa));
        const __m256 log10 = _mm512_cvtpd_ps(_mm512_mul_pd(ln, _mm512_set1_pd(kInverseLnTen)));
        _mm256_storeu_ps(out + k, _mm256_mul_ps(_mm256_set1_ps(20.0f), log10));
    }
    for (; k < count; ++k) out[k] = bin_level_db(bins[k]);
}

void magnitudes_avx512(const std::complex<float>* bins, std::size_t count, float scale, float* out) {
    std::size_t k = 0;
    const __m256 scale8 = _mm256_set1_ps(scale);
    for (; k + 8 <= count; k += 8) {
        __m256 re, im;
        split8(bins + k, re, im);
        const __m512d x = _mm512_cvtps_pd(re);
        const __m512d y = _mm512_cvtps_pd(im);
        const __m512d sum = _mm512_add_pd(_mm512_mul_pd(x, x), _mm512_mul_pd(y, y));
        // The f64 magnitude is rounded to f32 before the f32 division by scale. Non-finite bins
        // are not diverted and simply propagate.
        _mm256_storeu_ps(out + k, _mm256_div_ps(_mm512_cvtpd_ps(_mm512_sqrt_pd(sum)), scale8));
    }
    for (; k < count; ++k) out[k] = bin_magnitude(bins[k]) / scale;
}

// Eight wrapped angles; lanes with huge quotients come back from the scalar form.
inline __m256 wrap8(__m256 x) {
    // Wraps x + pi, summed in f32. When small_remainder8 succeeds, the f64 path below is skipped.
    const __m256 y = _mm256_add_ps(x, _mm256_set1_ps(kPiF));
    __m256 small;
    if (small_remainder8(y, small)) {
        return finish_wrap8(small);
    }
    const __m512d two_pi = _mm512_set1_pd(kTwoPiF64);
    const __m512d zero = _mm512_setzero_pd();
    // All eight lanes fit one 512-bit register of doubles, so no split into halves is needed as in
    // the AVX2 form.
    const __m512d yd = _mm512_cvtps_pd(y);
    // The truncated quotient is q = trunc(y * 1/(2pi)); roundscale with scale 0 and toward-zero
    // rounding is a plain truncation. For example, y = 10 gives q = 1 and r about 3.717.
    const __m512d q = _mm512_roundscale_pd(_mm512_mul_pd(yd, _mm512_set1_pd(kInverseTwoPiF64)),
                                           _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    // exact is true only when every lane's |q| is below kExactQuotientLimit; it is passed with y
    // to finish_wide_wrap8.
    const bool exact = _mm512_cmp_pd_mask(abs512(q), _mm512_set1_pd(kExactQuotientLimit), _CMP_LT_OQ) == 0xff;
    __m512d r = _mm512_sub_pd(yd, _mm512_mul_pd(q, two_pi));
    // y >= 0: r < 0 -> r + 2 pi; r >= 2 pi -> r - 2 pi.
    __m512d rp = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(r, zero, _CMP_LT_OQ), r, _mm512_add_pd(r, two_pi));
    // For non-negative y, r is pulled back into [0, 2pi) when q was off by one period either way.
    rp = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(rp, two_pi, _CMP_GE_OQ), rp, _mm512_sub_pd(rp, two_pi));
    // y < 0: r > 0 -> r - 2 pi; r <= -2 pi -> r + 2 pi.
    __m512d rn = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(r, zero, _CMP_GT_OQ), r, _mm512_sub_pd(r, two_pi));
    // For negative y, r is pulled into (-2pi, 0]; y = -10 gives about -3.717. The final blend then
    // picks rp or rn per lane by y's sign.
    rn = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(rn, _mm512_sub_pd(zero, two_pi), _CMP_LE_OQ), rn,
                              _mm512_add_pd(rn, two_pi));
    r = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(yd, zero, _CMP_GE_OQ), rn, rp);
    return finish_wide_wrap8(_mm512_cvtpd_ps(r), y, exact);
}

void phase_advance_avx512(const PhaseAdvanceInput& in, float* phase_delta, float* instantaneous_frequency) {
    // Shares phase_advance_loop with the AVX2 form; the two differ only in the wrap8 they pass.
    phase_advance_loop(in, phase_delta, instantaneous_frequency, [](__m256 x) { return wrap8(x); });
}

void stereo_phase_difference_avx512(const std::complex<float>* left, const std::complex<float>* right,
                                    const float* left_phases, const float* right_phases, std::size_t count,
                                    float* out) {
    stereo_phase_difference_loop(left, right, left_phases, right_phases, count, out,
                                 [](__m256 x) { return wrap8(x); });
}

// Must follow the SpectrumKernels field order; phases and levels_db have the same signature, so
// swapping them would still compile.
constexpr SpectrumKernels kAvx512 = {&phases_avx512, &levels_db_avx512, &magnitudes_avx512, &phase_advance_avx512,
                                     &stereo_phase_difference_avx512};

}  // namespace

// Unchecked; it is returned only through avx512_spectrum_kernels, after that getter probes
// AVX-512F and AVX2.
const SpectrumKernels* avx512_spectrum_kernels_unchecked() { return &kAvx512; }

}  // namespace corvanite
