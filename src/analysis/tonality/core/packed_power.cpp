#include "analysis/tonality/core/packed_power.hpp"

#include "analysis/tonality/core/kernel_elements.hpp"

namespace corvanite::tonality {

void packed_power_scalar(const fftw_complex* rows, std::size_t d, std::size_t g, const ComplexValue* twiddles,
                         double* power) {
    // Row 0 pairs with itself, columns reversed and shifted by one: Z[-g m] = Z[g (d - m)].
    split_powers(rows[0], rows[0], twiddles[0], &power[0], &power[kPackedLength]);
    for (std::size_t m = 1; m < d / 2; ++m) {
        const std::size_t k = g * m;
        split_powers(rows[m], rows[d - m], twiddles[k], &power[k], &power[kPackedLength - k]);
    }
    const double* middle = rows[d / 2];
    power[kPackedLength / 2] = middle[0] * middle[0] + middle[1] * middle[1];
    if (g == 1) {
        return;
    }
    // Row g / 2 pairs with itself, columns reversed.
    const std::size_t h = g / 2;
    for (std::size_t m = 0; m < d / 2; ++m) {
        const std::size_t k = h + g * m;
        split_powers(rows[h * d + m], rows[h * d + (d - 1 - m)], twiddles[k], &power[k], &power[kPackedLength - k]);
    }
    // Row t pairs with row g - t, columns reversed. Tiles of rows keep both row sets and the
    // contiguous twiddles (k = t + g m) in cache.
    for (std::size_t t0 = 1; t0 < h; t0 += kPowerRowTile) {
        const std::size_t t1 = t0 + kPowerRowTile < h ? t0 + kPowerRowTile : h;
        for (std::size_t m = 0; m < d; ++m) {
            for (std::size_t t = t0; t < t1; ++t) {
                const std::size_t k = t + g * m;
                split_powers(rows[t * d + m], rows[(g - t) * d + (d - 1 - m)], twiddles[k], &power[k],
                             &power[kPackedLength - k]);
            }
        }
    }
}

std::size_t peak_bin_scalar(const double* power, std::size_t count) {
    std::size_t bin = 0;
    double best = power[0];
    for (std::size_t q = 1; q < count; ++q) {
        if (power[q] > best) {
            best = power[q];
            bin = q;
        }
    }
    return bin;
}

PackedPowerFn select_packed_power() {
    return __builtin_cpu_supports("avx2") ? &packed_power_avx2 : &packed_power_scalar;
}

PeakBinFn select_peak_bin() { return __builtin_cpu_supports("avx2") ? &peak_bin_avx2 : &peak_bin_scalar; }

}  // namespace corvanite::tonality
