#pragma once
// The energy prefix sums of several bands' rectified blocks, computed side by side. Each
// band's prefix sum is one serial chain of additions in a fixed order; running the chains of
// up to kEnergyChains bands in one loop overlaps their latencies and keeps every value the
// same bit for bit as a chain run alone.

#include <cstddef>

namespace corvanite::tonality {

inline constexpr std::size_t kEnergyChains = 4;

// For each band j < bands (at most kEnergyChains): energies[j][0] = 0 and
// energies[j][i + 1] = energies[j][i] + inputs[j][i]^2 for i < n. All kEnergyChains slots of
// `energies` are written (spare ones with copies of the last band's).
void prefix_energies(const double* const* inputs, double* const* energies, std::size_t bands, std::size_t n);

}  // namespace corvanite::tonality
