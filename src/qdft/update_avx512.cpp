// AVX-512F form of the sliding update: eight bins per step, the output samples gathered
// through the i32 offsets. Compiled with -mavx512f and never with FMA.
//
// The eight inputs are gathered with single loads rather than VGATHERDPS: on the
// processors measured here that is 5-15 % faster for the whole update, and the values
// are the same.

// GCC 12's own AVX-512 headers trip -Wmaybe-uninitialized in their conversion helpers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include "qdft/update_kernels.hpp"
#include "qdft/update_steps.hpp"

namespace corvanite::qdft {
namespace {

struct Avx512Ops {
    using Vec = __m512d;
    static constexpr std::size_t kWidth = 8;
    static Vec broadcast(double x) { return _mm512_set1_pd(x); }
    static Vec load(const double* p) { return _mm512_load_pd(p); }
    static void store(double* p, Vec v) { _mm512_store_pd(p, v); }
    static Vec add(Vec a, Vec b) { return _mm512_add_pd(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm512_sub_pd(a, b); }
    static Vec mul(Vec a, Vec b) { return _mm512_mul_pd(a, b); }
    static Vec gather(const float* view, const std::int32_t* offsets) {
        return _mm512_cvtps_pd(_mm256_setr_ps(view[offsets[0]], view[offsets[1]], view[offsets[2]], view[offsets[3]], view[offsets[4]], view[offsets[5]], view[offsets[6]], view[offsets[7]]));
    }
};

}  // namespace

std::size_t update_simd_avx512(QdftSimdState& s, const float* view, const float* samples, std::size_t count,
                               std::size_t n) {
    return update_steps<Avx512Ops>(s, view, samples, count, n);
}

}  // namespace corvanite::qdft
