// AVX2 form of the sliding update: four bins per step, the output samples gathered
// through the i32 offsets. Compiled with -mavx2 and never with FMA.
//
// The four inputs are gathered with single loads rather than VGATHERDPS: on the
// processors measured here that is about a fifth faster, and the values are the same.

#include <immintrin.h>

#include "qdft/update_kernels.hpp"
#include "qdft/update_steps.hpp"

namespace corvanite::qdft {
namespace {

struct Avx2Ops {
    using Vec = __m256d;
    static constexpr std::size_t kWidth = 4;
    static Vec broadcast(double x) { return _mm256_set1_pd(x); }
    static Vec load(const double* p) { return _mm256_load_pd(p); }
    static void store(double* p, Vec v) { _mm256_store_pd(p, v); }
    static Vec add(Vec a, Vec b) { return _mm256_add_pd(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm256_sub_pd(a, b); }
    static Vec mul(Vec a, Vec b) { return _mm256_mul_pd(a, b); }
    static Vec gather(const float* view, const std::int32_t* offsets) {
        return _mm256_cvtps_pd(_mm_setr_ps(view[offsets[0]], view[offsets[1]], view[offsets[2]], view[offsets[3]]));
    }
};

}  // namespace

std::size_t update_simd_avx2(QdftSimdState& s, const float* view, const float* samples, std::size_t count,
                             std::size_t n) {
    return update_steps<Avx2Ops>(s, view, samples, count, n);
}

}  // namespace corvanite::qdft
