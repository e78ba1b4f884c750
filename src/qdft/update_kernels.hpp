#pragma once
// The per-bin sliding update, in the one operation order that every form follows:
//   in_w = x_in * w, out_w = x_out * w
//   delta = (fiddle_re * in_w - out_w, in_w * fiddle_im)
//   for j = -1, 0, +1:  a = Y_j + delta;  Y_j = (a_re * t_re - a_im * t_im, a_im * t_re + a_re * t_im)
// The vector kernels repeat exactly these operations lane by lane (no fused multiply-add),
// so their results equal the scalar ones bit for bit.

#include <cstddef>

#include "qdft/qdft.hpp"

namespace corvanite::qdft {

inline QdftComplex sliding_delta(double x_in, double x_out, double weight, double fiddle_re, double fiddle_im) {
    const double in_w = x_in * weight;
    const double out_w = x_out * weight;
    return {fiddle_re * in_w - out_w, in_w * fiddle_im};
}

inline void rotate_accumulator(double& y_re, double& y_im, QdftComplex delta, double t_re, double t_im) {
    const double a_re = y_re + delta.re;
    const double a_im = y_im + delta.im;
    y_re = a_re * t_re - a_im * t_im;
    y_im = a_im * t_re + a_re * t_im;
}

// One bin of the structure-of-arrays state; `view` is the ring view V of this sample.
inline void update_simd_bin(QdftSimdState& s, std::size_t k, const float* view, double x_in) {
    const double x_out = static_cast<double>(view[s.offsets[k]]);
    const QdftComplex delta = sliding_delta(x_in, x_out, s.weights[k], s.fiddle_re[k], s.fiddle_im[k]);
    for (int j = 0; j < 3; ++j) {
        rotate_accumulator(s.accumulator_re[j][k], s.accumulator_im[j][k], delta, s.twiddle_re[j][k],
                           s.twiddle_im[j][k]);
    }
}

// Vector kernels: update bins [0, n) in whole steps of 4 (AVX2) or 8 (AVX-512F) and
// return how many bins they updated; the caller finishes the rest one by one.
std::size_t update_simd_avx2(QdftSimdState& s, const float* view, double x_in, std::size_t n);
std::size_t update_simd_avx512(QdftSimdState& s, const float* view, double x_in, std::size_t n);

}  // namespace corvanite::qdft
