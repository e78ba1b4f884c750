#include "analysis/tonality/core/acf_energies.hpp"

#include <algorithm>
#include <array>

#include "core/contract.hpp"

namespace corvanite::tonality {

namespace {

// The kEnergyChains inputs of one pass: fewer bands than chains repeat the last band, so
// that the spare chains fill their own slots with its values.
std::array<const double*, kEnergyChains> chain_inputs(const double* const* inputs, std::size_t bands) {
    static_assert(kEnergyChains == 4);
    contract(bands >= 1 && bands <= kEnergyChains, "more energy chains than one pass runs");
    return {inputs[0], inputs[std::min<std::size_t>(1, bands - 1)], inputs[std::min<std::size_t>(2, bands - 1)],
            inputs[std::min<std::size_t>(3, bands - 1)]};
}

// energies[j][i + 1] = energies[j][i] + r[j][i]^2 for from <= i < to, energies[j][from] given.
void run_chains(const std::array<const double*, kEnergyChains>& r, double* const* energies, std::size_t from,
                std::size_t to) {
    double* e0 = energies[0];
    double* e1 = energies[1];
    double* e2 = energies[2];
    double* e3 = energies[3];
    double s0 = e0[from];
    double s1 = e1[from];
    double s2 = e2[from];
    double s3 = e3[from];
    for (std::size_t i = from; i < to; ++i) {
        const double v0 = r[0][i];
        const double v1 = r[1][i];
        const double v2 = r[2][i];
        const double v3 = r[3][i];
        s0 = s0 + v0 * v0;
        s1 = s1 + v1 * v1;
        s2 = s2 + v2 * v2;
        s3 = s3 + v3 * v3;
        e0[i + 1] = s0;
        e1[i + 1] = s1;
        e2[i + 1] = s2;
        e3[i + 1] = s3;
    }
}

}  // namespace

void prefix_energies(const double* const* inputs, double* const* energies, std::size_t bands, std::size_t n) {
    if (bands == 0) {
        return;
    }
    const auto r = chain_inputs(inputs, bands);
    for (std::size_t j = 0; j < kEnergyChains; ++j) {
        energies[j][0] = 0.0;
    }
    run_chains(r, energies, 0, n);
}

void end_energies(const double* const* inputs, double* const* energies, std::size_t bands, std::size_t n,
                  std::size_t ends, SumOfSquaresFn sum_of_squares) {
    if (bands == 0) {
        return;
    }
    // A short middle is not worth a separate sum.
    constexpr std::size_t kShortestMiddle = 64;
    if (2 * ends + kShortestMiddle > n) {
        prefix_energies(inputs, energies, bands, n);
        return;
    }
    const auto r = chain_inputs(inputs, bands);
    for (std::size_t j = 0; j < kEnergyChains; ++j) {
        energies[j][0] = 0.0;
    }
    run_chains(r, energies, 0, ends);
    for (std::size_t j = 0; j < kEnergyChains; ++j) {
        energies[j][n - ends] = energies[j][ends] + sum_of_squares(r[j] + ends, n - 2 * ends);
    }
    run_chains(r, energies, n - ends, n);
}

}  // namespace corvanite::tonality
