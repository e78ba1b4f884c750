#pragma once
// Texts of the health rows: ages and sample rates in a few characters.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corvanite::app {

// "--" when absent; under 1 s "{:.0f} ms"; under 10 s "{:.1f} s"; else "{:.0f} s".
std::string format_duration(std::optional<std::chrono::nanoseconds> age);

// "--" when not finite; negatives as 0; from 999.5 "{:.1f}k", from 999500 "{:.1f}M".
std::string format_rate(float rate);

// Under 1000 the integer; under 999500 "{:.1f}k"; else "{:.1f}M" (divisions in f32).
std::string format_count(std::uint64_t count);

}  // namespace corvanite::app
