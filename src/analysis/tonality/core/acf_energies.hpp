#pragma once
// The energy prefix sums of several bands' rectified blocks, computed side by side. Each
// band's prefix sum is one serial chain of additions in a fixed order; running the chains of
// up to kEnergyChains bands in one loop overlaps their latencies and keeps every value the
// same bit for bit as a chain run alone.

#include <cstddef>

namespace corvanite::tonality {

inline constexpr std::size_t kEnergyChains = 4;

// sum of values[i stride]^2 for i < count (stride 1 or 2), in any order (a vector form may
// split the sum). With stride 2, values[2 count - 1] must be readable too.
using SumOfSquaresFn = double (*)(const double* values, std::size_t count, std::size_t stride);

// For each band j < bands (at most kEnergyChains): energies[j][0] = 0 and
// energies[j][i + 1] = energies[j][i] + inputs[j][i]^2 for i < n. All kEnergyChains slots of
// `energies` are written (spare ones with copies of the last band's).
void prefix_energies(const double* const* inputs, double* const* energies, std::size_t bands, std::size_t n);

// The prefix sums that the normalisation of `ends` lags reads, band j's values being
// inputs[j][i strides[j]] (strides 1 or 2: a band in one lane of a pair): energies[j][i] for
// i <= ends and for n - ends <= i <= n, as prefix_energies writes them, except that the chain
// skips the middle, values ends ... n - ends - 1, by adding `sum_of_squares` of it at once (the
// tail then differs from the serial chain by that sum's rounding only). Values between are left
// as they are; where the ends meet or overlap the whole chain runs.
void end_energies(const double* const* inputs, const std::size_t* strides, double* const* energies,
                  std::size_t bands, std::size_t n, std::size_t ends, SumOfSquaresFn sum_of_squares);

}  // namespace corvanite::tonality
