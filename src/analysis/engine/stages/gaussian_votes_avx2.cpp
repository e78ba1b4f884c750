// The Gaussian votes of one harmonic (up to 16 bins) with AVX2: exponents in two f32 vectors,
// exponentials in four vectors of four doubles by the same operations, in the same order, as
// the AVX-512F form (so the same doubles and the same lanes handed to the library), then one
// f32 product and sum per bin. See the header for why the rounded exponentials equal the
// library's expf wherever they are used.

#include <immintrin.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "analysis/engine/stages/gaussian_votes.hpp"

namespace corvanite {
namespace {

using namespace gaussian_vote_vectors;

// 2^(j/16) for j = 0 ... 15.
const std::array<double, 16>& exp2_fractions() {
    static const std::array<double, 16> values = [] {
        std::array<double, 16> v{};
        for (int j = 0; j < 16; ++j) {
            v[static_cast<std::size_t>(j)] = std::exp2(static_cast<double>(j) / 16.0);
        }
        return v;
    }();
    return values;
}

// exp of four exponents: x = k ln2/16 + r with |r| <= ln2/32, exp(r) by its Taylor polynomial
// of degree 6 (Horner, no fused multiply-adds), times 2^(k/16). Returns in `library` the
// lanes (bits 0 ... 3) to take from the library instead: results within 2^21 double ULPs
// (1/256 f32 ULP) of an f32 rounding midpoint, and exponents outside [-2.4, 0] (NaN included).
__m128 exp_four(__m256d x, const double* fractions, unsigned& library) {
    const __m256d kd = _mm256_round_pd(_mm256_mul_pd(x, _mm256_set1_pd(kSixteenOverLn2)),
                                       _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d r = _mm256_sub_pd(x, _mm256_mul_pd(kd, _mm256_set1_pd(kLn2OverSixteen)));
    // k fits 32 bits for every exponent used; the lanes of the others go to the library.
    const __m128i k32 = _mm256_cvtpd_epi32(kd);
    const __m256i index = _mm256_cvtepi32_epi64(_mm_and_si128(k32, _mm_set1_epi32(15)));
    const __m256d fraction = _mm256_i64gather_pd(fractions, index, 8);
    const __m256i scale = _mm256_slli_epi64(
        _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm_srai_epi32(k32, 4)), _mm256_set1_epi64x(1023)), 52);
    __m256d p = _mm256_set1_pd(1.0 / 720.0);
    p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(1.0 / 120.0));
    p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(1.0 / 24.0));
    p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(1.0 / 6.0));
    p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(0.5));
    p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(1.0));
    p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(1.0));
    const __m256d y = _mm256_mul_pd(_mm256_mul_pd(fraction, p), _mm256_castsi256_pd(scale));
    // The low 29 mantissa bits are what rounding to f32 drops; 2^28 is the midpoint. The
    // distance from the band's lower edge lies in (-2^28, 2^28 + 2^21), so signed compares serve.
    const __m256i dropped = _mm256_and_si256(_mm256_castpd_si256(y), _mm256_set1_epi64x((1LL << 29) - 1));
    const __m256i from_band = _mm256_sub_epi64(dropped, _mm256_set1_epi64x((1LL << 28) - (1LL << 21)));
    const __m256i near = _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), from_band),
                                             _mm256_cmpgt_epi64(_mm256_set1_epi64x(1LL << 22), from_band));
    const __m256d outside = _mm256_or_pd(_mm256_cmp_pd(x, _mm256_set1_pd(kLowestExponent), _CMP_NGE_UQ),
                                         _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_GT_OQ));
    library = static_cast<unsigned>(_mm256_movemask_pd(_mm256_or_pd(_mm256_castsi256_pd(near), outside)));
    return _mm256_cvtpd_ps(y);
}

}  // namespace

void add_gaussian_votes_avx2(float* bins, std::int64_t first, std::int64_t last, float g, float vote) {
    const std::int64_t count = last - first + 1;
    if (count <= 0) {
        return;
    }
    if (count > kLanes) {
        add_gaussian_votes_scalar(bins, first, last, g, vote);
        return;
    }
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i m_low = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(first)), lane);
    const __m256i m_high = _mm256_add_epi32(m_low, _mm256_set1_epi32(8));
    auto exponent = [&](__m256i m) {
        const __m256 d = _mm256_sub_ps(_mm256_cvtepi32_ps(m), _mm256_set1_ps(g));
        return _mm256_div_ps(
            _mm256_castsi256_ps(_mm256_xor_si256(_mm256_castps_si256(_mm256_mul_ps(d, d)), _mm256_set1_epi32(INT32_MIN))),
            _mm256_set1_ps(18.0f));
    };
    alignas(32) std::array<float, kLanes> x{};
    _mm256_store_ps(x.data(), exponent(m_low));
    _mm256_store_ps(x.data() + 8, exponent(m_high));
    const double* fractions = exp2_fractions().data();
    alignas(32) std::array<float, kLanes> e{};
    unsigned library = 0;
    for (std::size_t quarter = 0; quarter < 4; ++quarter) {
        unsigned lanes = 0;
        const __m128 value = exp_four(_mm256_cvtps_pd(_mm_load_ps(x.data() + 4 * quarter)), fractions, lanes);
        _mm_store_ps(e.data() + 4 * quarter, value);
        library |= lanes << (4 * quarter);
    }
    library &= (1u << count) - 1u;
    for (std::size_t i = 0; library != 0; ++i, library >>= 1) {
        if ((library & 1u) != 0) {
            e[i] = std::exp(x[i]);
        }
    }
    // One product and one sum per bin, as in the scalar form.
    add_scaled_votes_avx2(bins + first, e.data(), count, vote);
}

void add_scaled_votes_avx2(float* out, const float* e, std::int64_t count, float vote) {
    const __m256 scale = _mm256_set1_ps(vote);
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 sum = _mm256_add_ps(_mm256_loadu_ps(out + i), _mm256_mul_ps(scale, _mm256_loadu_ps(e + i)));
        _mm256_storeu_ps(out + i, sum);
    }
    if (i < count) {
        // The lanes below the rest; the others are neither read nor written.
        const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count - i)),
                                                 _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256 sum =
            _mm256_add_ps(_mm256_maskload_ps(out + i, lanes), _mm256_mul_ps(scale, _mm256_maskload_ps(e + i, lanes)));
        _mm256_maskstore_ps(out + i, lanes, sum);
    }
}

}  // namespace corvanite
