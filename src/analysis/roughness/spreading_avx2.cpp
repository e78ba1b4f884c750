/*
 * Adds a times x into acc eight floats per step with unaligned loads and stores, then finishes the
 * last n mod 8 elements one at a time. x must hold acc.size() values.
 */
#include <immintrin.h>

#include "analysis/roughness/spreading.hpp"

namespace corvanite::roughness {

void add_scaled_avx2(std::span<float> acc, std::span<const float> x, float a) {
    const __m256 scale = _mm256_set1_ps(a);
    const std::size_t n = acc.size();
    std::size_t h = 0;
    for (; h + 8 <= n; h += 8) {
        const __m256 product = _mm256_mul_ps(scale, _mm256_loadu_ps(&x[h]));
        _mm256_storeu_ps(&acc[h], _mm256_add_ps(_mm256_loadu_ps(&acc[h]), product));
    }
    for (; h < n; ++h) {
        acc[h] += a * x[h];
    }
}

}  // namespace corvanite::roughness
