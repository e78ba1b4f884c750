/*
 * Scalar accumulation of a times x into acc over acc's length. x must be at least as long as acc.
 */
#include "analysis/roughness/spreading.hpp"

namespace corvanite::roughness {

void add_scaled_scalar(std::span<float> acc, std::span<const float> x, float a) {
    for (std::size_t h = 0; h < acc.size(); ++h) {
        acc[h] += a * x[h];
    }
}

}  // namespace corvanite::roughness
