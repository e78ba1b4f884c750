/*
 * Computes the coarse grid's powers from the half-point complex transform. It does the self-paired
 * edge bins first, then one split per pair k and half - k, then a scan for the largest power.
 * select_grid_split picks this scalar form or the AVX2 form at run time.
 */
#include "analysis/tonality/core/grid_split.hpp"

#include "analysis/tonality/core/kernel_elements.hpp"

namespace corvanite::tonality {

void grid_split_edges(const fftw_complex* z, std::size_t half, const ComplexValue* bin_twiddles, double* power) {
    // Bin 0 pairs with itself and gives bin `half` as its mirror; X[half / 2] = conj z[half / 2].
    split_powers(z[0], z[0], bin_twiddles[0], &power[0], &power[half]);
    // Conjugation keeps the magnitude, so this bin's power is |z[half / 2]|^2 with no split.
    const double* middle = z[half / 2];
    power[half / 2] = middle[0] * middle[0] + middle[1] * middle[1];
}

double grid_split_scalar(const fftw_complex* z, std::size_t half, std::size_t stride, const ComplexValue* bin_twiddles,
                         double* power) {
    grid_split_edges(z, half, bin_twiddles, power);
    // Pairs each k below half / 2 with half - k; half = 8 gives (1, 7), (2, 6) and (3, 5), while
    // the edges cover 0, 4 and 8.
    for (std::size_t k = 1; k < half / 2; ++k) {
        split_powers(z[k], z[half - k], bin_twiddles[k * stride], &power[k], &power[half - k]);
    }
    double largest = 0.0;
    // Scans all half + 1 bins; 0.0 is a safe start since powers are sums of squares, and a NaN
    // fails the > test so it never becomes the result.
    for (std::size_t k = 0; k <= half; ++k) {
        largest = power[k] > largest ? power[k] : largest;
    }
    return largest;
}

GridSplitFn select_grid_split() {
    // __builtin_cpu_supports tests the running processor, so one binary serves machines with and
    // without AVX2.
    return __builtin_cpu_supports("avx2") ? &grid_split_avx2 : &grid_split_scalar;
}

}  // namespace corvanite::tonality
