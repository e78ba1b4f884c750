#pragma once
// Texts of the health rows: ages and sample rates in a few characters.

#include <chrono>
#include <optional>
#include <string>

namespace corvanite::app {

// "--" when absent; under 1 s "{:.0f} ms"; under 10 s "{:.1f} s"; else "{:.0f} s".
std::string format_duration(std::optional<std::chrono::nanoseconds> age);

// "--" when not finite; negatives as 0; from 999.5 "{:.1f}k", from 999500 "{:.1f}M".
std::string format_rate(float rate);

}  // namespace corvanite::app
