#include "analysis/tonality/core/acf_energies.hpp"

#include <algorithm>

#include "core/contract.hpp"

namespace corvanite::tonality {

void prefix_energies(const double* const* inputs, double* const* energies, std::size_t bands, std::size_t n) {
    static_assert(kEnergyChains == 4);
    contract(bands <= kEnergyChains, "more energy chains than one pass runs");
    if (bands == 0) {
        return;
    }
    // Fewer bands than chains: the spare chains repeat the last band into their own slots.
    const double* r0 = inputs[0];
    const double* r1 = inputs[std::min<std::size_t>(1, bands - 1)];
    const double* r2 = inputs[std::min<std::size_t>(2, bands - 1)];
    const double* r3 = inputs[std::min<std::size_t>(3, bands - 1)];
    double* e0 = energies[0];
    double* e1 = energies[1];
    double* e2 = energies[2];
    double* e3 = energies[3];
    double s0 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
    double s3 = 0.0;
    e0[0] = s0;
    e1[0] = s1;
    e2[0] = s2;
    e3[0] = s3;
    for (std::size_t i = 0; i < n; ++i) {
        const double v0 = r0[i];
        const double v1 = r1[i];
        const double v2 = r2[i];
        const double v3 = r3[i];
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

}  // namespace corvanite::tonality
