#pragma once
// The tonality model's rate gate: the engine, the analyze command and the history stores
// ask it before they build or expect anything of the tonality model.

namespace corvanite::tonality {

// True iff the tonality resampler accepts `rate_hz` (the engine's f32 rate widened): a positive
// integral rate of at most 4294967295 Hz whose factors to 48 kHz both stay at or below 1000.
bool supports_input_rate(double rate_hz);

}  // namespace corvanite::tonality
