// The Gaussian votes of one harmonic (up to 16 bins) in one pass: exponents in one f32
// vector, exponentials in two vectors of eight doubles, one masked add into the bins. See
// the header for why the rounded exponentials equal the library's expf wherever they are used.

// GCC 12's own AVX-512 headers trip the uninitialised-value warnings in their helpers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#include <immintrin.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "analysis/engine/stages/gaussian_votes.hpp"

namespace corvanite {
namespace {

using namespace gaussian_vote_vectors;

// 2^(j/16) for j = 0 ... 15, as two vectors of eight for a two-table permute.
struct Fractions {
    __m512d low;
    __m512d high;
};

const Fractions& exp2_fractions() {
    static const Fractions fractions = [] {
        alignas(64) std::array<double, 16> values{};
        for (int j = 0; j < 16; ++j) {
            values[static_cast<std::size_t>(j)] = std::exp2(static_cast<double>(j) / 16.0);
        }
        return Fractions{_mm512_load_pd(values.data()), _mm512_load_pd(values.data() + 8)};
    }();
    return fractions;
}

// exp of eight exponents: x = k ln2/16 + r with |r| <= ln2/32, exp(r) by its Taylor polynomial
// of degree 6 (Horner, no fused multiply-adds), times 2^(k/16). `library` flags the lanes to
// take from the library instead: results within 2^21 double ULPs (1/256 f32 ULP) of an f32
// rounding midpoint, and exponents outside [-2.4, 0] (NaN included).
__m256 exp_eight(__m512d x, const Fractions& fractions, __mmask8& library) {
    const __m512d kd = _mm512_roundscale_pd(_mm512_mul_pd(x, _mm512_set1_pd(kSixteenOverLn2)),
                                            _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512d r = _mm512_sub_pd(x, _mm512_mul_pd(kd, _mm512_set1_pd(kLn2OverSixteen)));
    const __m512i k = _mm512_cvtepi32_epi64(_mm512_cvtpd_epi32(kd));
    const __m512d fraction = _mm512_permutex2var_pd(fractions.low, _mm512_and_epi64(k, _mm512_set1_epi64(15)),
                                                    fractions.high);
    const __m512i scale = _mm512_slli_epi64(_mm512_add_epi64(_mm512_srai_epi64(k, 4), _mm512_set1_epi64(1023)), 52);
    __m512d p = _mm512_set1_pd(1.0 / 720.0);
    p = _mm512_add_pd(_mm512_mul_pd(p, r), _mm512_set1_pd(1.0 / 120.0));
    p = _mm512_add_pd(_mm512_mul_pd(p, r), _mm512_set1_pd(1.0 / 24.0));
    p = _mm512_add_pd(_mm512_mul_pd(p, r), _mm512_set1_pd(1.0 / 6.0));
    p = _mm512_add_pd(_mm512_mul_pd(p, r), _mm512_set1_pd(0.5));
    p = _mm512_add_pd(_mm512_mul_pd(p, r), _mm512_set1_pd(1.0));
    p = _mm512_add_pd(_mm512_mul_pd(p, r), _mm512_set1_pd(1.0));
    const __m512d y = _mm512_mul_pd(_mm512_mul_pd(fraction, p), _mm512_castsi512_pd(scale));
    // The low 29 mantissa bits are what rounding to f32 drops; 2^28 is the midpoint.
    const __m512i dropped = _mm512_and_epi64(_mm512_castpd_si512(y), _mm512_set1_epi64((1LL << 29) - 1));
    const __m512i from_band = _mm512_sub_epi64(dropped, _mm512_set1_epi64((1LL << 28) - (1LL << 21)));
    const __mmask8 near = _mm512_cmp_epu64_mask(from_band, _mm512_set1_epi64(1LL << 22), _MM_CMPINT_LT);
    const __mmask8 outside = _mm512_cmp_pd_mask(x, _mm512_set1_pd(kLowestExponent), _CMP_NGE_UQ) |
                             _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_GT_OQ);
    library = near | outside;
    return _mm512_cvtpd_ps(y);
}

}  // namespace

void add_gaussian_votes_avx512(float* bins, std::int64_t first, std::int64_t last, float g, float vote) {
    const std::int64_t count = last - first + 1;
    if (count <= 0) {
        return;
    }
    if (count > kLanes) {
        add_gaussian_votes_scalar(bins, first, last, g, vote);
        return;
    }
    const __m512i m = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(first)),
                                       _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m512 d = _mm512_sub_ps(_mm512_cvtepi32_ps(m), _mm512_set1_ps(g));
    const __m512 x = _mm512_div_ps(
        _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(_mm512_mul_ps(d, d)), _mm512_set1_epi32(INT32_MIN))),
        _mm512_set1_ps(18.0f));
    const Fractions& fractions = exp2_fractions();
    __mmask8 library_low = 0;
    __mmask8 library_high = 0;
    const __m256 low = exp_eight(_mm512_cvtps_pd(_mm512_castps512_ps256(x)), fractions, library_low);
    const __m256 high = exp_eight(
        _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(x), 1))), fractions, library_high);
    __m512 e = _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(low)), _mm256_castps_pd(high), 1));
    const __mmask16 valid = static_cast<__mmask16>((1u << count) - 1u);
    const auto library = static_cast<__mmask16>((static_cast<unsigned>(library_high) << 8 | library_low) & valid);
    if (library != 0) {
        alignas(64) std::array<float, kLanes> exponent{};
        alignas(64) std::array<float, kLanes> value{};
        _mm512_store_ps(exponent.data(), x);
        _mm512_store_ps(value.data(), e);
        for (std::size_t i = 0; i < static_cast<std::size_t>(kLanes); ++i) {
            if ((library >> i & 1u) != 0) {
                value[i] = std::exp(exponent[i]);
            }
        }
        e = _mm512_load_ps(value.data());
    }
    // Each bin gets exactly one product added, so all bins at once give the scalar sums.
    float* at = bins + first;
    const __m512 sum = _mm512_add_ps(_mm512_maskz_loadu_ps(valid, at), _mm512_mul_ps(_mm512_set1_ps(vote), e));
    _mm512_mask_storeu_ps(at, valid, sum);
}

}  // namespace corvanite
