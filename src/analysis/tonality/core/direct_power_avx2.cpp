// AVX2 form of the direct power sums; equal bit for bit to direct_power_scalar (per lane the
// same products and sums in the same order, no fused multiply-adds). Two bins run side by side
// so that the additions of one hide the latency of the other's.
// GCC 12's own AVX headers trip -Wmaybe-uninitialized in their conversion helpers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include "analysis/tonality/core/direct_power.hpp"

namespace corvanite::tonality {

namespace {

// The eight lane accumulators acc_b of one bin: low holds b = 0 ... 3 and high holds b = 4 ... 7,
// with separate real and imaginary vectors.
struct Accumulators {
    __m256d re_low = _mm256_setzero_pd();
    __m256d re_high = _mm256_setzero_pd();
    __m256d im_low = _mm256_setzero_pd();
    __m256d im_high = _mm256_setzero_pd();

    // Multiplies each chunk's eight values by the broadcast chunk twiddle and adds them with a
    // separate multiply and add, so every lane matches the scalar acc_b + x * c.
    void add(__m256d low, __m256d high, const ComplexValue& c) {
        const __m256d c_re = _mm256_broadcast_sd(&c.re);
        const __m256d c_im = _mm256_broadcast_sd(&c.im);
        re_low = _mm256_add_pd(re_low, _mm256_mul_pd(low, c_re));
        re_high = _mm256_add_pd(re_high, _mm256_mul_pd(high, c_re));
        im_low = _mm256_add_pd(im_low, _mm256_mul_pd(low, c_im));
        im_high = _mm256_add_pd(im_high, _mm256_mul_pd(high, c_im));
    }

    // direct_power_finish with the eight lanes in two vectors.
    double finish(std::uint32_t bin, const DirectPowerTables& tables) const {
        const __m128i q = _mm_set1_epi32(static_cast<int>(bin));
        const __m128i mask = _mm_set1_epi32(static_cast<int>(kSpectrumLength - 1));
        // Lane b's table index is b q mod 16384. With bin below 16384 and b at most 7, the 32-bit
        // product cannot overflow, so mullo followed by the mask gives the scalar form's index.
        const __m128i index_low = _mm_and_si128(_mm_mullo_epi32(q, _mm_setr_epi32(0, 1, 2, 3)), mask);
        const __m128i index_high = _mm_and_si128(_mm_mullo_epi32(q, _mm_setr_epi32(4, 5, 6, 7)), mask);
        // Scale 8 makes the gathered indices count doubles rather than bytes.
        const __m256d cos_low = _mm256_i32gather_pd(tables.bin_cos.data(), index_low, 8);
        const __m256d cos_high = _mm256_i32gather_pd(tables.bin_cos.data(), index_high, 8);
        const __m256d sin_low = _mm256_i32gather_pd(tables.bin_sin.data(), index_low, 8);
        const __m256d sin_high = _mm256_i32gather_pd(tables.bin_sin.data(), index_high, 8);
        const __m256d u_low = _mm256_sub_pd(_mm256_mul_pd(cos_low, re_low), _mm256_mul_pd(sin_low, im_low));
        const __m256d u_high = _mm256_sub_pd(_mm256_mul_pd(cos_high, re_high), _mm256_mul_pd(sin_high, im_high));
        const __m256d v_low = _mm256_add_pd(_mm256_mul_pd(cos_low, im_low), _mm256_mul_pd(sin_low, re_low));
        const __m256d v_high = _mm256_add_pd(_mm256_mul_pd(cos_high, im_high), _mm256_mul_pd(sin_high, re_high));
        const __m256d u = _mm256_add_pd(u_low, u_high);  // [u0 + u4, u1 + u5, u2 + u6, u3 + u7]
        const __m256d v = _mm256_add_pd(v_low, v_high);
        // [(u0 + u4) + (u2 + u6), (u1 + u5) + (u3 + u7)] and the same of v
        const __m128d u_pairs = _mm_add_pd(_mm256_castpd256_pd128(u), _mm256_extractf128_pd(u, 1));
        const __m128d v_pairs = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
        const __m128d sums = _mm_hadd_pd(u_pairs, v_pairs);  // [re, im]
        const __m128d squares = _mm_mul_pd(sums, sums);
        // unpackhi moves im^2 to the low lane, so the result is re^2 + im^2 added in the scalar
        // order.
        return _mm_cvtsd_f64(_mm_add_sd(squares, _mm_unpackhi_pd(squares, squares)));
    }
};

}  // namespace

// Bins run in pairs so that each chunk is loaded once for two bins. An odd count leaves one bin
// for the single path after the loop, and count 0 writes nothing.
void direct_power_avx2(const double* x, std::size_t chunks, const std::uint32_t* bins, std::size_t count,
                       const DirectPowerTables& tables, double* powers) {
    constexpr std::uint32_t mask = kChunkTableLength - 1;
    const ComplexValue* chunk_twiddles = tables.chunk_twiddles.data();
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const std::uint32_t p = bins[i];
        const std::uint32_t q = bins[i + 1];
        Accumulators first;
        Accumulators second;
        std::uint32_t index_p = 0;
        std::uint32_t index_q = 0;
        for (std::size_t a = 0; a < chunks; ++a) {
            const __m256d low = _mm256_loadu_pd(x + kDirectChunk * a);
            const __m256d high = _mm256_loadu_pd(x + kDirectChunk * a + 4);
            first.add(low, high, chunk_twiddles[index_p]);
            second.add(low, high, chunk_twiddles[index_q]);
            // Both indices advance by their bin mod 2048, as in direct_power_scalar.
            index_p = (index_p + p) & mask;
            index_q = (index_q + q) & mask;
        }
        powers[i] = first.finish(p, tables);
        powers[i + 1] = second.finish(q, tables);
    }
    if (i < count) {
        const std::uint32_t q = bins[i];
        Accumulators only;
        std::uint32_t index = 0;
        for (std::size_t a = 0; a < chunks; ++a) {
            only.add(_mm256_loadu_pd(x + kDirectChunk * a), _mm256_loadu_pd(x + kDirectChunk * a + 4),
                     chunk_twiddles[index]);
            index = (index + q) & mask;
        }
        powers[i] = only.finish(q, tables);
    }
}

// Compares eight values per step and lets the scalar loop finish the leftovers; a from at or past
// points is returned unchanged.
std::size_t next_reaching_avx2(const double* power, std::size_t from, std::size_t points, double reach) {
    const __m256d level = _mm256_set1_pd(reach);
    std::size_t i = from;
    for (; i + 8 <= points; i += 8) {
        const __m256d low = _mm256_cmp_pd(_mm256_loadu_pd(power + i), level, _CMP_GE_OQ);
        const __m256d high = _mm256_cmp_pd(_mm256_loadu_pd(power + i + 4), level, _CMP_GE_OQ);
        // Bits 0 ... 3 come from the low vector and bits 4 ... 7 from the high, so the lowest set
        // bit marks the first reaching index; for example, mask 0b00100000 gives i + 5. The
        // ordered compare is false for NaN, like the scalar test.
        const int mask = _mm256_movemask_pd(low) | (_mm256_movemask_pd(high) << 4);
        if (mask != 0) {
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
    }
    while (i < points && !(power[i] >= reach)) ++i;
    return i;
}

}  // namespace corvanite::tonality
