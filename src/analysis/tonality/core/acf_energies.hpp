#pragma once
// The rectified blocks of several bands and their energy prefix sums, computed side by side.
// Each band's prefix sum is one serial chain of additions in a fixed order; running the chains
// of up to kEnergyChains bands in one loop overlaps their latencies and keeps every value the
// same bit for bit as a chain run alone.

#include <cstddef>

namespace corvanite::tonality {

inline constexpr std::size_t kEnergyChains = 4;

// For each band j < bands (at most kEnergyChains): inputs[j][i] = max(blocks[j][i], 0) for
// i < n, energies[j][0] = 0 and energies[j][i + 1] = energies[j][i] + inputs[j][i]^2. All
// kEnergyChains slots of `inputs` and `energies` are written (spare ones with copies).
void rectified_energies(const double* const* blocks, double* const* inputs, double* const* energies,
                        std::size_t bands, std::size_t n);

}  // namespace corvanite::tonality
