#pragma once
// The inner loop of the roughness evaluation's spreading: acc[h] += a * x[h]. The AVX2
// form does the same multiply and add per element (no fused multiply-add), so both
// give the same values bit for bit.

#include <span>

namespace corvanite::roughness {

void add_scaled_scalar(std::span<float> acc, std::span<const float> x, float a);
void add_scaled_avx2(std::span<float> acc, std::span<const float> x, float a);

}  // namespace corvanite::roughness
