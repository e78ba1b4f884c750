#include "analysis/roughness/bark_scale.hpp"

#include <cmath>

#include "zwicker/bark_scale.hpp"

namespace corvanite::roughness {

float critical_bandwidth_hz(float frequency_hz) {
    const float k = frequency_hz / 1000.0f;
    return 25.0f + 75.0f * std::pow(1.0f + 1.4f * (k * k), 0.69f);
}

float hz_of_bark(float bark) {
    float lo = 0.0f;
    float hi = 24000.0f;
    for (int step = 0; step < 40; ++step) {
        const float mid = (lo + hi) * 0.5f;
        if (bark_from_hz(mid) < bark) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return (lo + hi) * 0.5f;
}

}  // namespace corvanite::roughness
