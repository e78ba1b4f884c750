#pragma once
// The power spectrum of a real segment from the transform of its packed form, and the search
// for its peak. Hot loops of the component search: the scalar forms and the AVX2 forms give
// the same values bit for bit; one is chosen when the bank is built.

#include <cstddef>
#include <cstdint>

#include "analysis/tonality/core/fft_bank.hpp"

namespace corvanite::tonality {

// `rows` holds the packed transform Z in g rows of d values: Z[t + g m] at rows[t d + m].
// Writes power[k] = |X[k]|^2 for k = 0 ... 8192, X being the 16384-point transform of the real
// segment. Bins k and 8192 - k come from one split: with E = (Z[k] + conj Z[-k]) / 2,
// O = -i (Z[k] - conj Z[-k]) / 2 and W = twiddles[k] = exp(-2 pi i k / 16384),
// X[k] = E + W O and X[8192 - k] = conj(E - W O); X[4096] = conj Z[4096].
// Rows per tile of the traversal.
inline constexpr std::size_t kPowerRowTile = 16;

using PackedPowerFn = void (*)(const fftw_complex* rows, std::size_t d, std::size_t g, const ComplexValue* twiddles,
                               double* power);

// The lowest index of the largest value of power[0 ... count - 1]; NaN values never win
// (a NaN at index 0 keeps index 0).
using PeakBinFn = std::size_t (*)(const double* power, std::size_t count);

void packed_power_scalar(const fftw_complex* rows, std::size_t d, std::size_t g, const ComplexValue* twiddles,
                         double* power);
std::size_t peak_bin_scalar(const double* power, std::size_t count);

void packed_power_avx2(const fftw_complex* rows, std::size_t d, std::size_t g, const ComplexValue* twiddles,
                       double* power);
std::size_t peak_bin_avx2(const double* power, std::size_t count);

// The AVX2 forms when the processor has AVX2, else the scalar forms.
PackedPowerFn select_packed_power();
PeakBinFn select_peak_bin();

}  // namespace corvanite::tonality
