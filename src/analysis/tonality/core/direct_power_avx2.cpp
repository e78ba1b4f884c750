// AVX2 form of the direct power sums; equal bit for bit to direct_power_scalar (per lane the
// same products and sums in the same order, no fused multiply-adds). Two bins run side by side
// so that the additions of one hide the latency of the other's.
#include <immintrin.h>

#include "analysis/tonality/core/direct_power.hpp"

namespace corvanite::tonality {

namespace {

struct Accumulators {
    __m256d re_low = _mm256_setzero_pd();
    __m256d re_high = _mm256_setzero_pd();
    __m256d im_low = _mm256_setzero_pd();
    __m256d im_high = _mm256_setzero_pd();

    void add(__m256d low, __m256d high, const ComplexValue& c) {
        const __m256d c_re = _mm256_broadcast_sd(&c.re);
        const __m256d c_im = _mm256_broadcast_sd(&c.im);
        re_low = _mm256_add_pd(re_low, _mm256_mul_pd(low, c_re));
        re_high = _mm256_add_pd(re_high, _mm256_mul_pd(high, c_re));
        im_low = _mm256_add_pd(im_low, _mm256_mul_pd(low, c_im));
        im_high = _mm256_add_pd(im_high, _mm256_mul_pd(high, c_im));
    }

    double finish(std::uint32_t bin, const DirectPowerTables& tables) const {
        alignas(32) double acc_re[kDirectChunk];
        alignas(32) double acc_im[kDirectChunk];
        _mm256_store_pd(acc_re, re_low);
        _mm256_store_pd(acc_re + 4, re_high);
        _mm256_store_pd(acc_im, im_low);
        _mm256_store_pd(acc_im + 4, im_high);
        return direct_power_finish(acc_re, acc_im, bin, tables);
    }
};

}  // namespace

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

std::size_t next_reaching_avx2(const double* power, std::size_t from, std::size_t points, double reach) {
    const __m256d level = _mm256_set1_pd(reach);
    std::size_t i = from;
    for (; i + 8 <= points; i += 8) {
        const __m256d low = _mm256_cmp_pd(_mm256_loadu_pd(power + i), level, _CMP_GE_OQ);
        const __m256d high = _mm256_cmp_pd(_mm256_loadu_pd(power + i + 4), level, _CMP_GE_OQ);
        const int mask = _mm256_movemask_pd(low) | (_mm256_movemask_pd(high) << 4);
        if (mask != 0) {
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
    }
    while (i < points && !(power[i] >= reach)) ++i;
    return i;
}

}  // namespace corvanite::tonality
