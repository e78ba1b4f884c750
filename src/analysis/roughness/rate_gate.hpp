#pragma once
// Which sample rates the roughness model accepts. The engine, the analyze command
// and the history stores decide with this predicate whether roughness (and the
// annoyance built on it) can run at all; the model itself stops on a refused rate.

#include <cstdint>
#include <string>

namespace corvanite {

// True when, in f32: 32000 <= rate <= 192000; the frequency of 23.5 Bark plus half
// its critical bandwidth is at most rate / 2; and rate / D / 2 >= 645 Hz, with D the
// envelope decimation. NaN and infinities are refused.
bool passes_roughness_rate_gate(float sample_rate_hz);

// Envelope decimation D = max(1, floor(rate / 1500)), saturating.
std::uint32_t roughness_decimation(float sample_rate_hz);

// "unsupported roughness input rate {} Hz", the rate as its shortest round-trip
// decimal without exponent.
std::string unsupported_roughness_rate_message(float sample_rate_hz);

}  // namespace corvanite
