/*
 * Evaluates the roughness model's critical bandwidth in f32; for example, 1000 Hz gives 25 + 75 x
 * 2.4^0.69 ≈ 162 Hz.
 */
#include "analysis/roughness/bark_scale.hpp"

#include <cmath>

namespace corvanite::roughness {

float critical_bandwidth_hz(float frequency_hz) {
    const float k = frequency_hz / 1000.0f;
    return 25.0f + 75.0f * std::pow(1.0f + 1.4f * (k * k), 0.69f);
}

}  // namespace corvanite::roughness
