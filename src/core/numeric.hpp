#pragma once
// Numeric helpers shared by every module.

#include <algorithm>
#include <cmath>
#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>
#include <span>

namespace corvanite {

// Float to integer that saturates at the integer's limits; NaN gives 0.
template <std::integral Int, std::floating_point Float>
constexpr Int saturating_cast(Float value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr auto lo = std::numeric_limits<Int>::min();
    constexpr auto hi = std::numeric_limits<Int>::max();
    if (value <= static_cast<Float>(lo)) {
        return lo;
    }
    // static_cast<Float>(hi) may round up to 2^N, which is already out of range.
    if (value >= static_cast<Float>(hi)) {
        return hi;
    }
    return static_cast<Int>(value);
}

// a + b, or the largest value when the sum does not fit.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Rounds halves away from zero (2.5 -> 3, -2.5 -> -3).
inline double round_half_away(double x) { return std::round(x); }
inline float round_half_away(float x) { return std::round(x); }

// Saturating integer rounding with halves away from zero; NaN gives 0.
template <std::integral Int, std::floating_point Float>
constexpr Int round_to(Float value) {
    return saturating_cast<Int>(std::round(value));
}

// IEEE 754 total order: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
template <std::floating_point Float>
bool total_order_less(Float a, Float b) {
    return std::strong_order(a, b) == std::strong_ordering::less;
}

// Stable ascending sort in IEEE total order.
template <std::floating_point Float>
void sort_total_order(std::span<Float> values) {
    std::stable_sort(values.begin(), values.end(), [](Float a, Float b) { return total_order_less(a, b); });
}

// Stable sort of records by a float key in IEEE total order.
template <typename It, typename KeyFn>
void stable_sort_by_total_order(It first, It last, KeyFn key) {
    std::stable_sort(first, last, [&](const auto& a, const auto& b) { return total_order_less(key(a), key(b)); });
}

}  // namespace corvanite
