#include "analysis/tonality/core/interval_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/tonality/core/direct_power.hpp"

namespace corvanite::tonality {
namespace {

// Every power of a random segment (noise, or a few sinusoids over noise), by direct sums.
std::vector<double> all_powers(std::size_t length, bool sinusoids, std::mt19937& rng, const DirectPowerTables& tables) {
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::size_t chunks = (length + kDirectChunk - 1) / kDirectChunk;
    std::vector<double> x(chunks * kDirectChunk, 0.0);
    const double f1 = 0.5 * unit(rng);
    const double f2 = 0.5 * unit(rng);
    for (std::size_t j = 0; j < length; ++j) {
        x[j] = 0.1 * noise(rng);
        if (sinusoids) x[j] += std::cos(6.283185307179586 * f1 * static_cast<double>(j)) + 0.7 * std::cos(6.283185307179586 * f2 * static_cast<double>(j));
    }
    std::vector<std::uint32_t> bins(kPackedLength + 1);
    for (std::uint32_t q = 0; q <= kPackedLength; ++q) bins[q] = q;
    std::vector<double> power(kPackedLength + 1);
    direct_power_scalar(x.data(), chunks, bins.data(), bins.size(), tables, power.data());
    return power;
}

// Both bounds hold at every bin of every interval of every width, and the parabola's error
// term is needed: without it the parabola falls short of the spectrum somewhere.
TEST(IntervalBounds, HoldBetweenKnownBinsAndTheParabolaNeedsItsErrorTerm) {
    const auto tables = DirectPowerTables::create();
    std::mt19937 rng(31);
    double shortfall_without_error = 0.0;  // the largest excess of P over the bare parabola, / max P
    double linear_use = 0.0;               // the largest share of the linear error term used
    double parabola_use = 0.0;             // the same for the parabola's
    for (const std::size_t length : {49, 120, 468, 1442}) {
        for (const bool sinusoids : {false, true}) {
            SCOPED_TRACE(length);
            const auto power = all_powers(length, sinusoids, rng, tables);
            const double top = *std::max_element(power.begin(), power.end());
            const double allowance = 1e-9 * top;
            for (std::size_t width = 2; width <= 256; width *= 2) {
                const double linear = interpolation_error(length, width) * top;
                const double curve = parabola_error(length, width) * top;
                if (interpolation_error(length, width) > 0.5) continue;  // widths the search never uses
                for (std::size_t a = 0; a + 2 * width <= kPackedLength; a += width) {
                    const double p0 = power[a];
                    const double p1 = power[a + width];
                    const double p2 = power[a + 2 * width];
                    // [a, a + w] with the third point to the right, [a + w, a + 2 w] with it
                    // to the left (the mirrored parabola).
                    const double left_curve = parabola_max(p0, p1, p2);
                    const double right_curve = parabola_max(p2, p1, p0);
                    for (std::size_t q = a; q <= a + 2 * width; ++q) {
                        const bool left = q <= a + width;
                        const double ends = left ? std::max(p0, p1) : std::max(p1, p2);
                        const double bare = left ? left_curve : right_curve;
                        ASSERT_LE(power[q], ends + linear + allowance) << "bin " << q << " width " << width;
                        ASSERT_LE(power[q], bare + curve + allowance) << "bin " << q << " width " << width;
                        shortfall_without_error = std::max(shortfall_without_error, (power[q] - bare) / top);
                        if (linear > 0.0) linear_use = std::max(linear_use, (power[q] - ends) / linear);
                        if (curve > 0.0) parabola_use = std::max(parabola_use, (power[q] - bare) / curve);
                    }
                }
            }
        }
    }
    EXPECT_GT(shortfall_without_error, 1e-6);
    // How close the data come to the bounds (reported, not a contract).
    RecordProperty("linear_use", std::to_string(linear_use));
    RecordProperty("parabola_use", std::to_string(parabola_use));
}

TEST(IntervalBounds, ParabolaMaximum) {
    // Through (0, 0), (1, 1), (2, 0): Q(t) = 2 t - t^2... with the vertex at t = 1.
    EXPECT_DOUBLE_EQ(parabola_max(0.0, 1.0, 0.0), 1.0);
    // Through (0, 1), (1, 1), (2, 0): the vertex at t = 0.5, Q = 1.125.
    EXPECT_DOUBLE_EQ(parabola_max(1.0, 1.0, 0.0), 1.125);
    // Convex or the vertex outside [0, 1]: the larger end.
    EXPECT_DOUBLE_EQ(parabola_max(1.0, 0.0, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(parabola_max(0.0, 2.0, 3.0), 2.0);
}

}  // namespace
}  // namespace corvanite::tonality
