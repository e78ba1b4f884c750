#pragma once
// The coarse grid of the bounded component search: the powers of an M-point real transform of
// the segment, from the M / 2-point complex transform of its packed form z_j = x_2j + i x_2j+1
// by the split step (see packed_power.hpp). The scalar and AVX2 forms give the same bits.

#include <cstddef>

#include <fftw3.h>

#include "analysis/tonality/core/complex_table.hpp"

namespace corvanite::tonality {

// power[k] = |X[k]|^2 for k = 0 ... half, X being the 2 half-point transform of the real
// segment and z the half-point transform of its packed form; the split's factors
// W^k = exp(-2 pi i k / (2 half)) are bin_twiddles[k stride] (stride = 16384 / (2 half), the
// table of 16384 values (cos, sin)(-2 pi k / 16384)). half is a power of two, at least 8.
// Returns the largest power.
using GridSplitFn = double (*)(const fftw_complex* z, std::size_t half, std::size_t stride,
                               const ComplexValue* bin_twiddles, double* power);

double grid_split_scalar(const fftw_complex* z, std::size_t half, std::size_t stride, const ComplexValue* bin_twiddles,
                         double* power);
double grid_split_avx2(const fftw_complex* z, std::size_t half, std::size_t stride, const ComplexValue* bin_twiddles,
                       double* power);

// The powers of bins 0, half / 2 and half, which pair with themselves (both forms use it).
void grid_split_edges(const fftw_complex* z, std::size_t half, const ComplexValue* bin_twiddles, double* power);

// The AVX2 form when the processor has AVX2, else the scalar form.
GridSplitFn select_grid_split();

}  // namespace corvanite::tonality
