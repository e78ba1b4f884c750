#pragma once
// The Bark scale and critical bandwidth of the roughness model, in f32.

namespace corvanite::roughness {

// z(f) = 13 atan(0.00076 f) + 3.5 atan((f / 7500)^2), with f clamped below at 0.
float bark_of_hz(float frequency_hz);

// CB(f) = 25 + 75 (1 + 1.4 (f / 1000)^2)^0.69 Hz.
float critical_bandwidth_hz(float frequency_hz);

// The frequency of a Bark value: 40 bisection steps on [0, 24000] Hz.
float hz_of_bark(float bark);

}  // namespace corvanite::roughness
