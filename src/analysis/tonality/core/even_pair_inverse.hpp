#pragma once
// The inverse transform of two bands' power spectra at half the length.
//
// A power spectrum C of M points (M even) is real and even (C[k] = C[M - k]), and so is its
// inverse transform r[n] = sum_k C[k] e^(2 pi i k n / M), a cosine sum of C[0 ... L] (L = M / 2):
//     r[n] = C[0] + (-1)^n C[L] + 2 sum_{j=1}^{L-1} C[j] cos(pi j n / L).
// One L-point transform gives it. Fold C into L values
//     y[0] = C[0] + C[L],  y[L / 2] = 2 C[L / 2],
//     y[j], y[L - j] = (C[j] + C[L - j]) -+ 2 sin(pi j / L) (C[j] - C[L - j])   (0 < j < L / 2);
// with Y the forward transform of y, r[2k] = Re Y[k], and the odd lags follow one another:
//     r[1] = C[0] - C[L] + 2 sum_{j=1}^{L/2-1} (C[j] - C[L - j]) cos(pi j / L),
//     r[2k + 1] = r[2k - 1] - Im Y[k].
// The fold is linear with real factors, so two bands ride as the real and imaginary parts of one
// complex fold, one complex L-point transform serves both, and they are parted again from Y[k]
// and Y[L - k] like the two halves of a real pair's transform. Against a complex M-point inverse
// this halves the transform and reads only half of the spectrum.
//
// The pair spectrum is read as the forward M-point transform Z of x + i y (two real blocks):
// the bands' powers, four times |X[k]|^2 and |Y[k]|^2, are |Z[k] + conj Z[M - k]|^2 and
// |Z[k] - conj Z[M - k]|^2, formed only where the fold reads them.

#include <cstddef>
#include <vector>

#include <fftw3.h>

namespace corvanite::tonality {

// The fold's factors for one length M, each twice (for both bands of a pair).
struct EvenFoldTable {
    std::size_t length = 0;       // M
    std::vector<double> sines;    // 2 sin(pi j / L) at 2 j and 2 j + 1, j < L / 2
    std::vector<double> cosines;  // 4 cos(pi j / L) likewise

    static EvenFoldTable create(std::size_t length);
};

// Folds both bands of the pair transform `spectrum` (Z, M points; unchanged) into `fold` (L
// complex values: the first band's fold as real parts, the second's as imaginary parts) and
// returns 2 r[1] of each band in `odd_start` (first, second).
void fold_even_pair(const fftw_complex* spectrum, const EvenFoldTable& table, fftw_complex* fold,
                    double odd_start[2]);

// The fold's inner bins j = first ... end - 1 (0 < j < L / 2) and their mirrors L - j, each
// adding its term of 2 r[1] to `odd` (first band, second band). The SSE2 form adds the terms one
// after another, the AVX2 form (an even number of bins) in two interleaved sums added at the
// end: they differ in the rounding of r[1] only.
using FoldEvenBinsFn = void (*)(const fftw_complex* spectrum, const EvenFoldTable& table, fftw_complex* fold,
                                std::size_t first, std::size_t end, double odd[2]);
void fold_even_bins_sse2(const fftw_complex* spectrum, const EvenFoldTable& table, fftw_complex* fold,
                         std::size_t first, std::size_t end, double odd[2]);
void fold_even_bins_avx2(const fftw_complex* spectrum, const EvenFoldTable& table, fftw_complex* fold,
                         std::size_t first, std::size_t end, double odd[2]);

// From `folded`, the forward L-point transform of the fold, and `odd_start`, writes 2 r[n] of the
// first band into a[n] and of the second into b[n] for n < count (count <= L).
void unfold_even_pair(const fftw_complex* folded, std::size_t length, const double odd_start[2], double* a, double* b,
                      std::size_t count);

}  // namespace corvanite::tonality
