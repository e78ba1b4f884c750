#pragma once
// The critical bandwidth of the roughness model and the inverse of the Bark scale
// (`bark_from_hz`, shared with the loudness model), in f32.

namespace corvanite::roughness {

// CB(f) = 25 + 75 (1 + 1.4 (f / 1000)^2)^0.69 Hz.
float critical_bandwidth_hz(float frequency_hz);

// The frequency of a Bark value: 40 bisection steps of `bark_from_hz` on [0, 24000] Hz.
float hz_of_bark(float bark);

}  // namespace corvanite::roughness
