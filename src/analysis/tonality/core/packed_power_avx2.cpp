// AVX2 forms of the component search's hot loops; equal bit for bit to packed_power.cpp
// (the same operations in the same order, no fused multiply-adds).
#include <immintrin.h>

#include <cmath>

#include "analysis/tonality/core/kernel_elements.hpp"
#include "analysis/tonality/core/packed_power.hpp"
#include "analysis/tonality/core/split_avx2.hpp"

namespace corvanite::tonality {

PowerPeak packed_peak_avx2(const fftw_complex* rows, std::size_t d, std::size_t g, const ComplexValue* twiddles,
                           const ComplexValue* row_twiddles, double* scratch) {
    // Row 0 and row g / 2 hold a sixteenth of the bins at most: the scalar elements suffice.
    const PowerPeak edges = self_paired_rows_peak(rows, d, g, twiddles);
    const std::size_t h = g / 2;
    if (h <= 1 || std::isnan(edges.power)) {
        return edges;  // no paired rows, or a NaN at bin 0 that nothing beats
    }

    // Row t pairs with row g - t, columns reversed; two columns per step (d is a multiple of
    // 8). The powers go to scratch in the order made (see paired_rows_peak_avx2), with four
    // running maxima taking turns; a NaN power never replaces a maximum.
    __m256d maxima[4];
    for (auto& v : maxima) v = _mm256_set1_pd(edges.power);
    double* out = scratch;
    for (std::size_t t = 1; t < h; ++t) {
        const fftw_complex* row = rows + t * d;
        const fftw_complex* partner_row = rows + (g - t) * d;
        const ComplexValue* factors = row_twiddles + t * d;
        for (std::size_t m = 0; m < d; m += 8) {
            for (std::size_t u = 0; u < 4; ++u) {
                const std::size_t col = m + 2 * u;
                const __m256d z1 = _mm256_loadu_pd(row[col]);
                // [P(d - 2 - col), P(d - 1 - col)] swapped into [P(d - 1 - col), P(d - 2 - col)].
                const __m256d reversed = _mm256_loadu_pd(partner_row[d - 2 - col]);
                const __m256d partners = _mm256_permute2f128_pd(reversed, reversed, 0x01);
                const __m256d w = _mm256_loadu_pd(&factors[col].re);
                const __m256d powers = split_powers_pair(z1, partners, w);
                _mm256_storeu_pd(out, powers);
                out += 4;
                maxima[u] = _mm256_max_pd(powers, maxima[u]);
            }
        }
    }
    const __m256d all = _mm256_max_pd(_mm256_max_pd(maxima[0], maxima[1]), _mm256_max_pd(maxima[2], maxima[3]));
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, all);
    return paired_rows_peak_avx2(scratch, static_cast<std::size_t>(out - scratch), d, g, lanes, 4, edges);
}

PowerPeak paired_rows_peak_avx2(const double* powers, std::size_t count, std::size_t d, std::size_t g,
                                const double* maxima, std::size_t maxima_count, PowerPeak edges) {
    constexpr std::size_t n = kPackedLength;
    double largest = maxima[0];
    for (std::size_t i = 1; i < maxima_count; ++i) {
        if (maxima[i] > largest) largest = maxima[i];
    }
    PowerPeak peak = edges;
    if (largest < peak.power || (largest == peak.power && peak.bin == 0)) {
        return peak;  // no bin of the paired rows beats it
    }
    if (largest > peak.power) {
        peak = {n + 1, largest};  // a bin of the scan replaces it
    }
    const __m256d target = _mm256_set1_pd(largest);
    const std::size_t row_size = 2 * d;
    for (std::size_t at = 0; at < count; at += 4) {
        int mask = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(powers + at), target, _CMP_EQ_OQ));
        while (mask != 0) {
            const std::size_t value = at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            mask &= mask - 1;
            const std::size_t t = 1 + value / row_size;
            const std::size_t k = t + g * ((value % row_size) / 2);
            const std::size_t candidate = value % 2 == 0 ? k : n - k;
            if (candidate < peak.bin) peak.bin = candidate;
        }
    }
    return peak;
}

}  // namespace corvanite::tonality
