/*
 * Computes running sums of squares for up to four bands in one interleaved loop. chain_inputs maps
 * a pass's bands onto the four chains, repeating the last band for spare ones, and run_chains
 * extends each chain's prefix sum from its stored start value. prefix_energies runs every chain in
 * full from zero. end_energies runs only the first and last `ends` steps and bridges the middle
 * with one sum_of_squares call, falling back to the full chain when the middle would be too short.
 */
#include "analysis/tonality/core/acf_energies.hpp"

#include <algorithm>
#include <array>

#include "core/contract.hpp"

namespace corvanite::tonality {

namespace {

// The kEnergyChains inputs of one pass: fewer bands than chains repeat the last band, so
// that the spare chains fill their own slots with its values.
struct ChainInputs {
    std::array<const double*, kEnergyChains> values{};
    std::array<std::size_t, kEnergyChains> strides{};
};

ChainInputs chain_inputs(const double* const* inputs, const std::size_t* strides, std::size_t bands) {
    contract(bands >= 1 && bands <= kEnergyChains, "more energy chains than one pass runs");
    ChainInputs chains;
    for (std::size_t j = 0; j < kEnergyChains; ++j) {
        // Example: bands = 2 maps chains 0 to 3 onto bands 0, 1, 1, 1, so all four pointers are
        // valid and the four-wide loop needs no branch.
        const std::size_t band = std::min(j, bands - 1);
        chains.values[j] = inputs[band];
        // A null strides array means every band is read contiguously.
        chains.strides[j] = strides == nullptr ? 1 : strides[band];
    }
    return chains;
}

// energies[j][i + 1] = energies[j][i] + r_j(i)^2 for from <= i < to, energies[j][from] given.
void run_chains(const ChainInputs& chains, double* const* energies, std::size_t from, std::size_t to) {
    // The body is written out for exactly four chains, so a different kEnergyChains needs this
    // function rewritten.
    static_assert(kEnergyChains == 4);
    const auto& r = chains.values;
    const std::size_t t0 = chains.strides[0];
    const std::size_t t1 = chains.strides[1];
    const std::size_t t2 = chains.strides[2];
    const std::size_t t3 = chains.strides[3];
    double* e0 = energies[0];
    double* e1 = energies[1];
    double* e2 = energies[2];
    double* e3 = energies[3];
    double s0 = e0[from];
    double s1 = e1[from];
    double s2 = e2[from];
    double s3 = e3[from];
    // Each sum stays in a local and is stored after every step. The stored values therefore follow
    // the same addition order as a single chain run alone.
    for (std::size_t i = from; i < to; ++i) {
        const double v0 = r[0][i * t0];
        const double v1 = r[1][i * t1];
        const double v2 = r[2][i * t2];
        const double v3 = r[3][i * t3];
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
    const ChainInputs chains = chain_inputs(inputs, nullptr, bands);
    for (std::size_t j = 0; j < kEnergyChains; ++j) {
        energies[j][0] = 0.0;
    }
    run_chains(chains, energies, 0, n);
}

void end_energies(const double* const* inputs, const std::size_t* strides, double* const* energies,
                  std::size_t bands, std::size_t n, std::size_t ends, SumOfSquaresFn sum_of_squares) {
    if (bands == 0) {
        return;
    }
    const ChainInputs chains = chain_inputs(inputs, strides, bands);
    for (std::size_t j = 0; j < kEnergyChains; ++j) {
        energies[j][0] = 0.0;
    }
    // A short middle is not worth a separate sum.
    constexpr std::size_t kShortestMiddle = 64;
    // Example: n = 1024 and ends = 480 give 2 * 480 + 64 = 1024, not above n, so the split runs
    // with a 64-value middle. ends = 481 runs the whole chain instead.
    if (2 * ends + kShortestMiddle > n) {
        run_chains(chains, energies, 0, n);
        return;
    }
    run_chains(chains, energies, 0, ends);
    for (std::size_t j = 0; j < kEnergyChains; ++j) {
        const std::size_t stride = chains.strides[j];
        // The middle starts ends * stride doubles into the band's data. The tail chain below
        // resumes from this stored value at n - ends.
        energies[j][n - ends] =
            energies[j][ends] + sum_of_squares(chains.values[j] + ends * stride, n - 2 * ends, stride);
    }
    run_chains(chains, energies, n - ends, n);
}

}  // namespace corvanite::tonality
