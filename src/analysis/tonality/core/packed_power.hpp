#pragma once
// The power spectrum of a real segment from the transform of its packed form, and the search
// for its peak. The search is the hot loop of the component search: its scalar and AVX2 forms
// give the same bin and power bit for bit; one is chosen when the bank is built. The spectrum
// itself (packed_power_scalar, peak_bin_scalar) is the reference the search must equal.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/tonality/core/fft_bank.hpp"

namespace corvanite::tonality {

// `rows` holds the packed transform Z in g rows of d values: Z[t + g m] at rows[t d + m].
// Writes power[k] = |X[k]|^2 for k = 0 ... 8192, X being the 16384-point transform of the real
// segment. Bins k and 8192 - k come from one split: with E = (Z[k] + conj Z[-k]) / 2,
// O = -i (Z[k] - conj Z[-k]) / 2 and W = twiddles[k] = exp(-2 pi i k / 16384),
// X[k] = E + W O and X[8192 - k] = conj(E - W O); X[4096] = conj Z[4096].
void packed_power_scalar(const fftw_complex* rows, std::size_t d, std::size_t g, const ComplexValue* twiddles,
                         double* power);

// The lowest index of the largest value of power[0 ... count - 1]; NaN values never win
// (a NaN at index 0 keeps index 0).
std::size_t peak_bin_scalar(const double* power, std::size_t count);

// The peak of the power spectrum that packed_power writes, found without writing it: the
// lowest bin of the largest power (NaN never wins; a NaN at bin 0 keeps bin 0) and that power,
// equal bit for bit to packed_power followed by peak_bin. `row_twiddles` holds twiddles[t + g m]
// at t d + m for the rows t below g / 2 (see row_twiddle_table); `scratch` holds 8192 values of
// work space (the vector form keeps the powers there).
struct PowerPeak {
    std::size_t bin = 0;
    double power = 0.0;
};

using PackedPeakFn = PowerPeak (*)(const fftw_complex* rows, std::size_t d, std::size_t g,
                                   const ComplexValue* twiddles, const ComplexValue* row_twiddles, double* scratch);

PowerPeak packed_peak_scalar(const fftw_complex* rows, std::size_t d, std::size_t g, const ComplexValue* twiddles,
                             const ComplexValue* row_twiddles, double* scratch);
PowerPeak packed_peak_avx2(const fftw_complex* rows, std::size_t d, std::size_t g, const ComplexValue* twiddles,
                           const ComplexValue* row_twiddles, double* scratch);

// The peak over the rows that pair with themselves, row 0 and row g / 2 (bin 0 first, so a NaN
// power at bin 0 stays the peak); the forms of packed_peak add the other rows.
PowerPeak self_paired_rows_peak(const fftw_complex* rows, std::size_t d, std::size_t g,
                                const ComplexValue* twiddles);

// twiddles[t + g m] laid out by rows: entry t d + m for t < g / 2 and m < d (g = 8192 / d).
std::vector<ComplexValue> row_twiddle_table(const std::vector<ComplexValue>& twiddles, std::size_t d);

PowerPeak packed_peak_avx512(const fftw_complex* rows, std::size_t d, std::size_t g, const ComplexValue* twiddles,
                             const ComplexValue* row_twiddles, double* scratch);

// The vector forms' last step. `powers` holds the powers of the paired rows t = 1 ... g / 2 - 1
// in the order made: 2 d per row, column m of row t giving bin k = t + g m, then bin 8192 - k.
// `maxima` are running maxima that together cover every non-NaN value of `powers`; `edges`
// is self_paired_rows_peak. Returns the peak over all bins.
PowerPeak paired_rows_peak_avx2(const double* powers, std::size_t count, std::size_t d, std::size_t g,
                                const double* maxima, std::size_t maxima_count, PowerPeak edges);

// The AVX-512F form, else the AVX2 form, else the scalar form.
PackedPeakFn select_packed_peak();

}  // namespace corvanite::tonality
