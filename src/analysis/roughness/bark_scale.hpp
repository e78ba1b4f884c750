#pragma once
// The critical bandwidth of the roughness model, in f32 (the Bark scale itself is the
// loudness model's, zwicker/bark_scale.hpp).

namespace corvanite::roughness {

// CB(f) = 25 + 75 (1 + 1.4 (f / 1000)^2)^0.69 Hz.
float critical_bandwidth_hz(float frequency_hz);

}  // namespace corvanite::roughness
