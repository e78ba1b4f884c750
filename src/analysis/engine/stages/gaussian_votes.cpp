/*
 * Holds the scalar forms of the Gaussian vote and scaled-add kernels, and the selectors that
 * choose between them and the vector forms by testing processor features; the function-local
 * statics run each test only on the first call.
 */
#include "analysis/engine/stages/gaussian_votes.hpp"

#include <cmath>

namespace corvanite {

void add_gaussian_votes_scalar(float* bins, std::int64_t first, std::int64_t last, float g, float vote) {
    // The range is inclusive and uses absolute bin indices, so bins[first ... last] must exist;
    // when first > last nothing is added.
    for (std::int64_t m = first; m <= last; ++m) {
        const float d = static_cast<float>(m) - g;
        bins[m] += vote * std::exp(gaussian_exponent(d));
    }
}

GaussianVoteKernel gaussian_vote_kernel() {
    // Checks AVX-512F first, then AVX2, then falls back to the scalar form.
    static const GaussianVoteKernel kernel = __builtin_cpu_supports("avx512f") ? &add_gaussian_votes_avx512
                                             : __builtin_cpu_supports("avx2")  ? &add_gaussian_votes_avx2
                                                                               : &add_gaussian_votes_scalar;
    return kernel;
}

void add_scaled_votes_scalar(float* out, const float* e, std::int64_t count, float vote) {
    for (std::int64_t i = 0; i < count; ++i) {
        out[i] += vote * e[i];
    }
}

ScaledVoteKernel scaled_vote_kernel() {
    static const ScaledVoteKernel kernel =
        __builtin_cpu_supports("avx2") ? &add_scaled_votes_avx2 : &add_scaled_votes_scalar;
    return kernel;
}

}  // namespace corvanite
