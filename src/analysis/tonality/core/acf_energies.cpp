#include "analysis/tonality/core/acf_energies.hpp"

#include <algorithm>

#include "analysis/tonality/core/kernel_elements.hpp"
#include "core/contract.hpp"

namespace corvanite::tonality {

void rectified_energies(const double* const* blocks, double* const* inputs, double* const* energies,
                        std::size_t bands, std::size_t n) {
    static_assert(kEnergyChains == 4);
    contract(bands <= kEnergyChains, "more energy chains than one pass runs");
    if (bands == 0) {
        return;
    }
    // Fewer bands than chains: the spare chains repeat the last band into their own slots.
    const double* x0 = blocks[0];
    const double* x1 = blocks[std::min<std::size_t>(1, bands - 1)];
    const double* x2 = blocks[std::min<std::size_t>(2, bands - 1)];
    const double* x3 = blocks[std::min<std::size_t>(3, bands - 1)];
    double* r0 = inputs[0];
    double* r1 = inputs[1];
    double* r2 = inputs[2];
    double* r3 = inputs[3];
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
        const double v0 = rectified(x0[i]);
        const double v1 = rectified(x1[i]);
        const double v2 = rectified(x2[i]);
        const double v3 = rectified(x3[i]);
        r0[i] = v0;
        r1[i] = v1;
        r2[i] = v2;
        r3[i] = v3;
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
