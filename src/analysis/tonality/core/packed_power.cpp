/*
 * Builds the reference power spectrum, bins 0 to 8192, of a 16384-point real segment from its
 * packed 8192-point transform stored as g rows of d values, and the matching peak search.
 * packed_power_scalar walks row 0, the middle value, row g / 2 and the paired rows t and g - t,
 * and each split yields two bins. packed_peak_scalar walks the same pairs but offers each power to
 * a running peak instead of storing it. row_twiddle_table lays the twiddles out by row so the peak
 * search reads them in order, and select_packed_peak picks a form by processor support.
 */
#include "analysis/tonality/core/packed_power.hpp"

#include "analysis/tonality/core/kernel_elements.hpp"

namespace corvanite::tonality {

void packed_power_scalar(const fftw_complex* rows, std::size_t d, std::size_t g, const ComplexValue* twiddles,
                         double* power) {
    // Row 0 pairs with itself, columns reversed and shifted by one: Z[-g m] = Z[g (d - m)].
    split_powers(rows[0], rows[0], twiddles[0], &power[0], &power[kPackedLength]);
    // Columns m and d - m of row 0 give bins g m and 8192 - g m; with d = 8 and g = 1024, m = 1 to
    // 3 gives bins 1024, 2048 and 3072 and mirrors 7168, 6144 and 5120. Column d / 2 is bin 4096,
    // handled next.
    for (std::size_t m = 1; m < d / 2; ++m) {
        const std::size_t k = g * m;
        split_powers(rows[m], rows[d - m], twiddles[k], &power[k], &power[kPackedLength - k]);
    }
    const double* middle = rows[d / 2];
    power[kPackedLength / 2] = middle[0] * middle[0] + middle[1] * middle[1];
    // With one row, row 0 and the middle value have already covered every bin.
    if (g == 1) {
        return;
    }
    // Row g / 2 pairs with itself, columns reversed.
    const std::size_t h = g / 2;
    // Column m gives bin h + g m, and its partner column d - 1 - m gives the mirror 8192 - k, so
    // half the columns cover the whole row.
    for (std::size_t m = 0; m < d / 2; ++m) {
        const std::size_t k = h + g * m;
        split_powers(rows[h * d + m], rows[h * d + (d - 1 - m)], twiddles[k], &power[k], &power[kPackedLength - k]);
    }
    // Row t pairs with row g - t, columns reversed.
    for (std::size_t t = 1; t < h; ++t) {
        // Each row t below h yields d bins plus, through row g - t, their d mirrors, so rows above
        // h are read only as partners.
        for (std::size_t m = 0; m < d; ++m) {
            const std::size_t k = t + g * m;
            split_powers(rows[t * d + m], rows[(g - t) * d + (d - 1 - m)], twiddles[k], &power[k],
                         &power[kPackedLength - k]);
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

PowerPeak self_paired_rows_peak(const fftw_complex* rows, std::size_t d, std::size_t g,
                                const ComplexValue* twiddles) {
    constexpr std::size_t n = kPackedLength;
    double lo = 0.0;
    double hi = 0.0;
    split_powers(rows[0], rows[0], twiddles[0], &lo, &hi);
    // Bin 0 seeds the peak unconditionally; offer_peak then needs a > or == comparison, and both
    // are false against NaN, so a NaN seed is never replaced.
    double best = lo;
    std::size_t bin = 0;
    // The hi power of row 0's self split is bin 8192, the spectrum's top.
    offer_peak(hi, n, best, bin);
    for (std::size_t m = 1; m < d / 2; ++m) {
        split_peak(rows[m], rows[d - m], twiddles[g * m], g * m, best, bin);
    }
    const double* middle = rows[d / 2];
    offer_peak(middle[0] * middle[0] + middle[1] * middle[1], n / 2, best, bin);
    if (g == 1) {
        return {bin, best};
    }
    const std::size_t h = g / 2;
    for (std::size_t m = 0; m < d / 2; ++m) {
        const std::size_t k = h + g * m;
        split_peak(rows[h * d + m], rows[h * d + (d - 1 - m)], twiddles[k], k, best, bin);
    }
    return {bin, best};
}

PowerPeak packed_peak_scalar(const fftw_complex* rows, std::size_t d, std::size_t g, const ComplexValue* twiddles,
                             const ComplexValue* row_twiddles, double* /*scratch*/) {
    // The paired rows are offered afterwards; since offer_peak breaks ties by lower bin, the order
    // of offers leaves the result unchanged.
    PowerPeak peak = self_paired_rows_peak(rows, d, g, twiddles);
    for (std::size_t t = 1; t < g / 2; ++t) {
        const fftw_complex* row = rows + t * d;
        const fftw_complex* partner_row = rows + (g - t) * d;
        // factors[m] is twiddles[t + g m], so the inner loop reads the factors contiguously rather
        // than with stride g.
        const ComplexValue* factors = row_twiddles + t * d;
        for (std::size_t m = 0; m < d; ++m) {
            split_peak(row[m], partner_row[d - 1 - m], factors[m], t + g * m, peak.power, peak.bin);
        }
    }
    return peak;
}

std::vector<ComplexValue> row_twiddle_table(const std::vector<ComplexValue>& twiddles, std::size_t d) {
    const std::size_t g = kPackedLength / d;
    // Holds (g / 2) rows of d entries; d = 8 gives g = 1024 and 512 rows of 8.
    std::vector<ComplexValue> table((g / 2) * d);
    for (std::size_t t = 0; t < g / 2; ++t) {
        for (std::size_t m = 0; m < d; ++m) {
            table[t * d + m] = twiddles[t + g * m];
        }
    }
    return table;
}

PackedPeakFn select_packed_peak() {
    // The AVX-512F form hands its last step to paired_rows_peak_avx2, which uses AVX2
    // instructions, so both features are required.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2")) {
        return &packed_peak_avx512;
    }
    return __builtin_cpu_supports("avx2") ? &packed_peak_avx2 : &packed_peak_scalar;
}

}  // namespace corvanite::tonality
