#pragma once
// Hot loops of the block analysis. The scalar forms and the AVX2 and AVX-512F forms give the
// same values bit for bit (the same IEEE operations per element, no fused multiply-adds), except
// sum_of_squares, whose forms split the sum differently; one set is chosen once, when a group or
// the bank is built.

#include <cstddef>

#include <fftw3.h>

#include "analysis/tonality/core/acf_energies.hpp"

namespace corvanite::tonality {

struct AcfKernels {
    // rectified[i] = max(samples[i], 0) for i < count (-0.0 and NaN pass through).
    void (*rectify)(const double* samples, double* rectified, std::size_t count);
    // spectrum[k] = (re^2 + im^2, 0) for k < bins.
    void (*squared_magnitudes)(fftw_complex* spectrum, std::size_t bins);
    // out[i] = raw[i] * inv_length / (sqrt((energy[n] - energy[i]) * energy[n - i]) + 1e-12) * scale
    // for i < count (count <= n), and 0 where the energy product is not positive.
    void (*normalise)(const double* raw, const double* energy, std::size_t n, double inv_length, double scale,
                      double* out, std::size_t count);
    // average[i] += values[i] / divisor.
    void (*add_divided)(double* average, const double* values, double divisor, std::size_t count);
    // out[i] = (a[i] + b[i] + c[i]) / 3.
    void (*mean_of_three)(double* out, const double* a, const double* b, const double* c, std::size_t count);
    // next[j] = previous[j] * factors[j] (complex, interleaved) for j < count.
    void (*multiply_complex)(double* next, const double* previous, const double* factors, std::size_t count);
    // out[i] = (((0 + arrays[0][i]) + arrays[1][i]) + ...) over `arrays_count` arrays, in that order.
    void (*sum_in_order)(double* out, const double* const* arrays, std::size_t arrays_count, std::size_t count);
    // pairs[2 i] = max(a[i], 0), pairs[2 i + 1] = max(b[i], 0) for i < count, as `rectify`.
    void (*rectify_pair)(const double* a, const double* b, double* pairs, std::size_t count);
    // a[i] = pairs[2 i], b[i] = pairs[2 i + 1] for i < count.
    void (*deinterleave)(const double* pairs, double* a, double* b, std::size_t count);
    // See SumOfSquaresFn; the forms differ in rounding (the order of the sum).
    SumOfSquaresFn sum_of_squares;
};

AcfKernels scalar_acf_kernels();
AcfKernels avx2_acf_kernels();
AcfKernels avx512_acf_kernels();
// The AVX-512F set when the processor has AVX-512F, else the AVX2 set when it has AVX2, else
// the scalar set.
AcfKernels select_acf_kernels();

}  // namespace corvanite::tonality
