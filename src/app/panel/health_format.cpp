/*
 * Turns health values into short strings, with "--" standing for a missing age or a non-finite
 * rate.
 */
#include "app/panel/health_format.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace corvanite::app {

std::string format_duration(std::optional<std::chrono::nanoseconds> age) {
    if (!age) {
        return "--";
    }
    const double s = std::chrono::duration<double>(*age).count();
    // 0.25 s gives "250 ms", 3.456 s gives "3.5 s", 12.3 s gives "12 s".
    if (s < 1.0) {
        return fmt::format("{:.0f} ms", s * 1000.0);
    }
    if (s < 10.0) {
        return fmt::format("{:.1f} s", s);
    }
    return fmt::format("{:.0f} s", s);
}

std::string format_rate(float rate) {
    if (!std::isfinite(rate)) {
        return "--";
    }
    const float x = std::max(rate, 0.0f);
    if (x >= 999500.0f) {
        return fmt::format("{:.1f}M", x / 1000000.0f);
    }
    // From 999.5 a rounded "1000" is avoided: 999.4 prints "999" and 999.6 prints "1.0k"; 999500
    // likewise switches to "1.0M".
    if (x >= 999.5f) {
        return fmt::format("{:.1f}k", x / 1000.0f);
    }
    return fmt::format("{:.0f}", x);
}

}  // namespace corvanite::app
