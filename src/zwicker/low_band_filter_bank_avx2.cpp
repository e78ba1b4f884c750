// The low-band bank's per-sample step on four bands per vector; the same operations in the
// same order as the scalar step (no fused multiply-adds), so results match bit for bit.
#include <immintrin.h>

#include "zwicker/low_band_filter_bank.hpp"

namespace corvanite {

// Handles lanes 0–3, 4–7 and 8–11 for each sample. The aligned loads are valid because each Row
// holds 12 doubles (96 bytes) inside 32-byte-aligned arrays, so every offset that is a multiple of
// four lanes is 32-byte aligned.
void push_low_bands_avx2(LowBandLanes& lanes, double x) {
    const __m256d input = _mm256_set1_pd(x);
    const __m256d one = _mm256_set1_pd(1.0);
    for (std::size_t lane = 0; lane < LowBandLanes::kLanes; lane += 4) {
        __m256d u = input;
        for (std::size_t k = 0; k < 3; ++k) {
            const __m256d s1 = _mm256_load_pd(&lanes.s1[k][lane]);
            const __m256d s2 = _mm256_load_pd(&lanes.s2[k][lane]);
            const __m256d y = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(&lanes.b0[k][lane]), u), s1);
            // next_s1 uses the s2 loaded before the stores below, matching the scalar step's
            // update order.
            const __m256d next_s1 =
                _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(&lanes.b1[k][lane]), u),
                                            _mm256_mul_pd(_mm256_load_pd(&lanes.a1[k][lane]), y)),
                              s2);
            const __m256d next_s2 = _mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(&lanes.b2[k][lane]), u),
                                                  _mm256_mul_pd(_mm256_load_pd(&lanes.a2[k][lane]), y));
            _mm256_store_pd(&lanes.s1[k][lane], next_s1);
            _mm256_store_pd(&lanes.s2[k][lane], next_s2);
            u = y;
        }
        const __m256d c = _mm256_load_pd(&lanes.smoothing[lane]);
        const __m256d rest = _mm256_sub_pd(one, c);
        // m1 and m2 take the freshly computed m0 and m1 from registers, the same cascade as the
        // scalar smoothers.
        const __m256d m0 = _mm256_add_pd(_mm256_mul_pd(c, _mm256_load_pd(&lanes.smoothers[0][lane])),
                                         _mm256_mul_pd(rest, _mm256_mul_pd(u, u)));
        const __m256d m1 = _mm256_add_pd(_mm256_mul_pd(c, _mm256_load_pd(&lanes.smoothers[1][lane])),
                                         _mm256_mul_pd(rest, m0));
        const __m256d m2 = _mm256_add_pd(_mm256_mul_pd(c, _mm256_load_pd(&lanes.smoothers[2][lane])),
                                         _mm256_mul_pd(rest, m1));
        _mm256_store_pd(&lanes.smoothers[0][lane], m0);
        _mm256_store_pd(&lanes.smoothers[1][lane], m1);
        _mm256_store_pd(&lanes.smoothers[2][lane], m2);
        // The hop sum grows by m2 each sample until end_hop copies it out and clears it.
        _mm256_store_pd(&lanes.accumulators[lane], _mm256_add_pd(_mm256_load_pd(&lanes.accumulators[lane]), m2));
    }
}

}  // namespace corvanite
