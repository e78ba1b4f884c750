// AVX2 forms of the STFT stages' per-bin loops; each lane repeats the scalar form's
// operations in the same order (no fused multiply-adds), so results match bit for bit.
// Lanes that need the scalar form's rare paths (non-finite bins, huge phase quotients)
// are recomputed with it.

#include <immintrin.h>

#include "analysis/engine/stages/spectrum_lanes.hpp"

namespace corvanite {
namespace {

using namespace spectrum_math;
using namespace spectrum_lanes;

// Evaluates the odd arctangent series in Horner form, as u times a polynomial in u squared, from
// the highest coefficient down. phase4 feeds it only reduced values with |u| at most tan(pi/16).
inline __m256d atan_small4(__m256d u) {
    const __m256d u2 = _mm256_mul_pd(u, u);
    __m256d sum = _mm256_set1_pd(kAtanSeries.c[kAtanTerms - 1]);
    for (int k = kAtanTerms - 2; k >= 0; --k) {
        sum = _mm256_add_pd(_mm256_set1_pd(kAtanSeries.c[k]), _mm256_mul_pd(u2, sum));
    }
    return _mm256_mul_pd(u, sum);
}

// Four phases; false when a lane is not finite (the caller uses the scalar form then).
inline bool phase4(__m128 re, __m128 im, __m128& out) {
    // A lane passes when |re| and |im| are at most FLT_MAX; infinities fail, and NaN fails because
    // the compare is ordered.
    const __m128 finite_limit = _mm_set1_ps(3.4028235e38f);
    const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 finite = _mm_and_ps(_mm_cmple_ps(_mm_and_ps(re, abs_mask), finite_limit),
                                     _mm_cmple_ps(_mm_and_ps(im, abs_mask), finite_limit));
    if (_mm_movemask_ps(finite) != 0xf) {
        return false;
    }
    // Widened to f64, so the reduction and series run in double precision before one rounding to
    // f32.
    const __m256d x = _mm256_cvtps_pd(re);
    const __m256d y = _mm256_cvtps_pd(im);
    const __m256d ax = abs_pd(x);
    const __m256d ay = abs_pd(y);
    // lo and hi are the smaller and larger of |re| and |im|, so lo/hi lies in [0, 1].
    const __m256d x_below_y = _mm256_cmp_pd(ax, ay, _CMP_LT_OQ);
    const __m256d lo = _mm256_blendv_pd(ay, ax, x_below_y);
    const __m256d hi = _mm256_blendv_pd(ax, ay, x_below_y);
    // Sorts lo/hi into three bands against tan(pi/16) and tan(3pi/16), compared as products with
    // hi to avoid a division.
    const __m256d first = _mm256_cmp_pd(lo, _mm256_mul_pd(_mm256_set1_pd(kTanSixteenthPi), hi), _CMP_GT_OQ);
    const __m256d second =
        _mm256_cmp_pd(lo, _mm256_mul_pd(_mm256_set1_pd(kTanThreeSixteenthsPi), hi), _CMP_GT_OQ);
    // The bands give c = 0, tan(pi/8) or 1 and base = 0, pi/8 or pi/4. Then u = (lo - c*hi)/(hi +
    // c*lo) = tan(theta - base) by the tangent subtraction rule. Example: re = -1, im = 1 gives lo
    // = hi = 1, the top band, u = 0 and angle pi/4.
    const __m256d c = _mm256_blendv_pd(_mm256_and_pd(_mm256_set1_pd(kTanEighthPi), first), _mm256_set1_pd(1.0), second);
    const __m256d base =
        _mm256_blendv_pd(_mm256_and_pd(_mm256_set1_pd(kEighthPi), first), _mm256_set1_pd(2.0 * kEighthPi), second);
    const __m256d u = _mm256_div_pd(_mm256_sub_pd(lo, _mm256_mul_pd(c, hi)), _mm256_add_pd(hi, _mm256_mul_pd(c, lo)));
    __m256d angle = _mm256_add_pd(base, atan_small4(u));
    // When both parts are zero, u is 0/0 = NaN; the mask zeroes that lane's angle instead.
    angle = _mm256_and_pd(angle, _mm256_cmp_pd(hi, _mm256_setzero_pd(), _CMP_GT_OQ));
    // Where |im| > |re| the angle is reflected to pi/2 - angle, giving the first-quadrant angle of
    // (|re|, |im|).
    angle = _mm256_blendv_pd(angle, _mm256_sub_pd(_mm256_set1_pd(kHalfPi), angle),
                             _mm256_cmp_pd(ay, ax, _CMP_GT_OQ));
    // Sign bit of re set: pi - angle.
    angle = _mm256_blendv_pd(angle, _mm256_sub_pd(_mm256_set1_pd(kPi), angle), x);
    // In the example re is negative, so the angle becomes pi - pi/4 = 3pi/4. The angle is rounded
    // to f32, and im's sign bit replaces its own, so im = -0 yields a negative angle.
    const __m128 magnitude = _mm_and_ps(_mm256_cvtpd_ps(angle), abs_mask);
    out = _mm_or_ps(magnitude, _mm_andnot_ps(abs_mask, im));
    return true;
}

void phases_avx2(const std::complex<float>* bins, std::size_t count, float* out) {
    std::size_t k = 0;
    // Works in groups of four. A group with any non-finite bin goes wholly to bin_phase, and so do
    // the last count % 4 bins.
    for (; k + 4 <= count; k += 4) {
        __m128 re, im, phase;
        split4(bins + k, re, im);
        if (phase4(re, im, phase)) {
            _mm_storeu_ps(out + k, phase);
        } else {
            for (std::size_t j = k; j < k + 4; ++j) out[j] = bin_phase(bins[j]);
        }
    }
    for (; k < count; ++k) out[k] = bin_phase(bins[k]);
}

// Computes ln f through s = (f - 1)/(f + 1) and a Horner polynomial in s squared, times s. Since f
// lies in (sqrt2/2, sqrt2], |s| stays at most about 0.172.
inline __m256d log_near_one4(__m256d f) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d s = _mm256_div_pd(_mm256_sub_pd(f, one), _mm256_add_pd(f, one));
    const __m256d s2 = _mm256_mul_pd(s, s);
    __m256d sum = _mm256_set1_pd(kLogSeries.c[kLogTerms - 1]);
    for (int k = kLogTerms - 2; k >= 0; --k) {
        sum = _mm256_add_pd(_mm256_set1_pd(kLogSeries.c[k]), _mm256_mul_pd(s2, sum));
    }
    return _mm256_mul_pd(s, sum);
}

void levels_db_avx2(const std::complex<float>* bins, std::size_t count, float* out) {
    std::size_t k = 0;
    const __m128 floor_magnitude = _mm_set1_ps(1e-12f);
    const __m128 finite_limit = _mm_set1_ps(3.4028235e38f);
    for (; k + 4 <= count; k += 4) {
        __m128 re, im;
        split4(bins + k, re, im);
        const __m256d x = _mm256_cvtps_pd(re);
        const __m256d y = _mm256_cvtps_pd(im);
        // The magnitude is formed in f64 and rounded to f32 first, so the floor and the finite
        // test act on the f32 value.
        __m128 m = _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y))));
        // Floors at 1e-12, which is -240 dB. A NaN is not less than the floor and is left for the
        // check below.
        m = _mm_blendv_ps(m, floor_magnitude, _mm_cmplt_ps(m, floor_magnitude));
        // An infinite or NaN magnitude sends the whole group of four to bin_level_db.
        if (_mm_movemask_ps(_mm_cmple_ps(m, finite_limit)) != 0xf) {
            for (std::size_t j = k; j < k + 4; ++j) out[j] = bin_level_db(bins[j]);
            continue;
        }
        // Re-widens the positive f32 magnitude; bits 52 to 62 hold its biased exponent.
        const __m256i bits = _mm256_castpd_si256(_mm256_cvtps_pd(m));
        const __m256i biased = _mm256_and_si256(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(0x7ff));
        // The biased exponent as a double, through the 2^52 pattern.
        const __m256d magic = _mm256_set1_pd(4503599627370496.0);
        // OR-ing the exponent into the mantissa of 2^52 gives exactly 2^52 + biased. Subtracting
        // 2^52 and then 1023 leaves the unbiased exponent e; for example, m = 3 has biased 1024
        // and e = 1.
        __m256d exponent = _mm256_sub_pd(
            _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(biased, _mm256_castpd_si256(magic))), magic),
            _mm256_set1_pd(1023.0));
        // Keeping the mantissa bits under the exponent of 1.0 gives f in [1, 2) with m = f * 2^e;
        // for 3, f = 1.5.
        __m256d mantissa = _mm256_castsi256_pd(_mm256_or_si256(
            _mm256_and_si256(bits, _mm256_set1_epi64x(static_cast<long long>(kMantissaBits))),
            _mm256_set1_epi64x(static_cast<long long>(kExponentOfOne))));
        // An f above sqrt2 is halved and e raised by one, centring f on 1; 1.5 becomes 0.75 with e
        // = 2.
        const __m256d high = _mm256_cmp_pd(mantissa, _mm256_set1_pd(kSqrtTwo), _CMP_GT_OQ);
        mantissa = _mm256_blendv_pd(mantissa, _mm256_mul_pd(mantissa, _mm256_set1_pd(0.5)), high);
        exponent = _mm256_blendv_pd(exponent, _mm256_add_pd(exponent, _mm256_set1_pd(1.0)), high);
        // ln m = e*ln2 + ln f; for m = 3 this is 2 ln2 + ln 0.75 = ln 3.
        const __m256d ln = _mm256_add_pd(_mm256_mul_pd(exponent, _mm256_set1_pd(kLnTwo)), log_near_one4(mantissa));
        // The log10 is taken in f64, rounded to f32, then multiplied by 20 in f32; m = 1 gives e =
        // 0, f = 1 and 0 dB.
        const __m128 log10 = _mm256_cvtpd_ps(_mm256_mul_pd(ln, _mm256_set1_pd(kInverseLnTen)));
        _mm_storeu_ps(out + k, _mm_mul_ps(_mm_set1_ps(20.0f), log10));
    }
    for (; k < count; ++k) out[k] = bin_level_db(bins[k]);
}

void magnitudes_avx2(const std::complex<float>* bins, std::size_t count, float scale, float* out) {
    std::size_t k = 0;
    const __m128 scale4 = _mm_set1_ps(scale);
    for (; k + 4 <= count; k += 4) {
        __m128 re, im;
        split4(bins + k, re, im);
        const __m256d x = _mm256_cvtps_pd(re);
        const __m256d y = _mm256_cvtps_pd(im);
        const __m256d sum = _mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y));
        const __m128 magnitude = _mm256_cvtpd_ps(_mm256_sqrt_pd(sum));
        // The f64 magnitude is rounded to f32 before the f32 division. There is no finite check,
        // so non-finite bins simply propagate.
        _mm_storeu_ps(out + k, _mm_div_ps(magnitude, scale4));
    }
    for (; k < count; ++k) out[k] = bin_magnitude(bins[k]) / scale;
}

// Eight wrapped angles; lanes with huge quotients come back from the scalar form.
inline __m256 wrap8(__m256 x) {
    // The wrap is taken on x + pi, summed in f32. When small_remainder8 succeeds, the f64
    // remainder below is skipped.
    const __m256 y = _mm256_add_ps(x, _mm256_set1_ps(kPiF));
    __m256 small;
    if (small_remainder8(y, small)) {
        return finish_wrap8(small);
    }
    const __m256d two_pi = _mm256_set1_pd(kTwoPiF64);
    const __m256d zero = _mm256_setzero_pd();
    __m128 halves[2];
    bool exact = true;
    // AVX2 holds four doubles per register, so the eight lanes are done in two halves of four.
    for (int h = 0; h < 2; ++h) {
        const __m256d yd = _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(y) : _mm256_extractf128_ps(y, 1));
        // q = trunc(y * 1/(2pi)) in f64, then r = y - q*2pi. For example, y = 7 gives q = 1 and r
        // about 0.717, and y = -7 gives q = -1 and r about -0.717.
        const __m256d q = _mm256_round_pd(_mm256_mul_pd(yd, _mm256_set1_pd(kInverseTwoPiF64)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        // exact is cleared if any lane's |q| reaches kExactQuotientLimit; finish_wide_wrap8
        // receives it together with y.
        const __m256d in_range =
            _mm256_cmp_pd(abs_pd(q), _mm256_set1_pd(kExactQuotientLimit), _CMP_LT_OQ);
        exact = exact && _mm256_movemask_pd(in_range) == 0xf;
        __m256d r = _mm256_sub_pd(yd, _mm256_mul_pd(q, two_pi));
        const __m256d positive = _mm256_cmp_pd(yd, zero, _CMP_GE_OQ);
        // y >= 0: r < 0 -> r + 2 pi; r >= 2 pi -> r - 2 pi.
        __m256d rp = _mm256_blendv_pd(r, _mm256_add_pd(r, two_pi), _mm256_cmp_pd(r, zero, _CMP_LT_OQ));
        rp = _mm256_blendv_pd(rp, _mm256_sub_pd(rp, two_pi), _mm256_cmp_pd(rp, two_pi, _CMP_GE_OQ));
        // y < 0: r > 0 -> r - 2 pi; r <= -2 pi -> r + 2 pi.
        const __m256d minus_two_pi = _mm256_sub_pd(zero, two_pi);
        __m256d rn = _mm256_blendv_pd(r, _mm256_sub_pd(r, two_pi), _mm256_cmp_pd(r, zero, _CMP_GT_OQ));
        rn = _mm256_blendv_pd(rn, _mm256_add_pd(rn, two_pi), _mm256_cmp_pd(rn, minus_two_pi, _CMP_LE_OQ));
        // The corrections keep r in [0, 2pi) for y >= 0 and in (-2pi, 0] for y < 0, shifting by
        // one period whichever way q landed.
        r = _mm256_blendv_pd(rn, rp, positive);
        halves[h] = _mm256_cvtpd_ps(r);
    }
    return finish_wide_wrap8(_mm256_set_m128(halves[1], halves[0]), y, exact);
}

void phase_advance_avx2(const PhaseAdvanceInput& in, float* phase_delta, float* instantaneous_frequency) {
    // The lane loop is shared with the AVX-512 file through spectrum_lanes; only the wrap is
    // supplied here.
    phase_advance_loop(in, phase_delta, instantaneous_frequency, [](__m256 x) { return wrap8(x); });
}

void stereo_phase_difference_avx2(const std::complex<float>* left, const std::complex<float>* right,
                                  const float* left_phases, const float* right_phases, std::size_t count,
                                  float* out) {
    stereo_phase_difference_loop(left, right, left_phases, right_phases, count, out,
                                 [](__m256 x) { return wrap8(x); });
}

// Positional initialisation, so the order must follow the SpectrumKernels fields: phases,
// levels_db, magnitudes, phase_advance, stereo_phase_difference.
constexpr SpectrumKernels kAvx2 = {&phases_avx2, &levels_db_avx2, &magnitudes_avx2, &phase_advance_avx2,
                                   &stereo_phase_difference_avx2};

}  // namespace

// Does no feature check; avx2_spectrum_kernels calls it only after the processor reports AVX2.
const SpectrumKernels* avx2_spectrum_kernels_unchecked() { return &kAvx2; }

}  // namespace corvanite
