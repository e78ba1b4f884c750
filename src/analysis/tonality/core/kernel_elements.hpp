#pragma once
// The per-element operations of the block analysis's hot loops, shared by their scalar forms
// and by the tails of their vector forms so that both give the same bits.

#include <cmath>
#include <cstddef>

#include <emmintrin.h>
#include <fftw3.h>

#include "analysis/tonality/core/fft_bank.hpp"

namespace corvanite::tonality {

// std::max(x, 0.0) to the bit (-0.0 and NaN pass through) without a branch: the SSE2 maximum
// returns its first operand only when that is greater.
inline double rectified(double x) { return _mm_cvtsd_f64(_mm_max_sd(_mm_setzero_pd(), _mm_set_sd(x))); }

inline void squared_magnitude(fftw_complex& bin) {
    const double re = bin[0];
    const double im = bin[1];
    bin[0] = re * re + im * im;
    bin[1] = 0.0;
}

// Lag i of the normalised, scaled ACF. Without energy on one side the lag's true correlation
// is 0; the transform's rounding residue over the 1e-12 guard would otherwise read as a large
// value.
inline double normalised_lag(const double* raw, const double* energy, std::size_t n, double inv_length, double scale,
                             std::size_t i) {
    const double energies = (energy[n] - energy[i]) * energy[n - i];
    const double value = energies > 0.0 ? (raw[i] * inv_length) / (std::sqrt(energies) + 1e-12) : 0.0;
    return value * scale;
}

// ((0 + arrays[0][i]) + arrays[1][i]) + ... over `arrays_count` arrays.
inline double sum_in_order_at(const double* const* arrays, std::size_t arrays_count, std::size_t i) {
    double sum = 0.0;
    for (std::size_t a = 0; a < arrays_count; ++a) {
        sum = sum + arrays[a][i];
    }
    return sum;
}

inline void complex_product(double* out, const double* a, const double* b) {
    const double a_re = a[0];
    const double a_im = a[1];
    out[0] = a_re * b[0] - a_im * b[1];
    out[1] = a_re * b[1] + a_im * b[0];
}

// The powers of bin k (`lo`) and of bin 8192 - k (`hi`) from Z[k] (`z1`) and Z[-k] (`partner`).
inline void split_powers(const double* z1, const double* partner, ComplexValue w, double* lo, double* hi) {
    const double z2_re = partner[0];
    const double z2_im = -partner[1];
    const double e_re = (z1[0] + z2_re) * 0.5;
    const double e_im = (z1[1] + z2_im) * 0.5;
    const double o_re = (z1[1] - z2_im) * 0.5;
    const double o_im = -((z1[0] - z2_re) * 0.5);
    const double wo_re = w.re * o_re - w.im * o_im;
    const double wo_im = w.re * o_im + w.im * o_re;
    const double x_re = e_re + wo_re;
    const double x_im = e_im + wo_im;
    const double y_re = e_re - wo_re;
    const double y_im = e_im - wo_im;
    *lo = x_re * x_re + x_im * x_im;
    *hi = y_re * y_re + y_im * y_im;
}

// Offers bin k with power p to a running peak: a larger power wins, an equal one only from a
// lower bin, a NaN never (so the order of the offers does not matter).
inline void offer_peak(double p, std::size_t k, double& best, std::size_t& bin) {
    if (p > best || (p == best && k < bin)) {
        best = p;
        bin = k;
    }
}

// split_powers, offering both powers to a running peak instead of storing them.
inline void split_peak(const double* z1, const double* partner, ComplexValue w, std::size_t k, double& best,
                       std::size_t& bin) {
    double lo = 0.0;
    double hi = 0.0;
    split_powers(z1, partner, w, &lo, &hi);
    offer_peak(lo, k, best, bin);
    offer_peak(hi, kPackedLength - k, best, bin);
}

}  // namespace corvanite::tonality
