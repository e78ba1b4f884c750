#pragma once
// The per-bin sliding update, in the one operation order that every form follows:
//   in_w = x_in * w, out_w = x_out * w
//   delta = (fiddle_re * in_w - out_w, in_w * fiddle_im)
//   for j = -1, 0, +1:  a = Y_j + delta;  Y_j = (a_re * t_re - a_im * t_im, a_im * t_re + a_re * t_im)
// The vector kernels repeat exactly these operations lane by lane (no fused multiply-add),
// so their results equal the scalar ones bit for bit.

#include <cstddef>
#include <span>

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

// One bin of the structure-of-arrays state over a block: `view` is the ring view after
// the block's first sample, the view after sample i is view + i, and x_in is the sample.
inline void update_simd_bin(QdftSimdState& s, std::size_t k, const float* view, std::span<const float> samples) {
    const float* outgoing = view + s.offsets[k];
    double y_re[3];
    double y_im[3];
    for (int j = 0; j < 3; ++j) {
        y_re[j] = s.accumulator_re[j][k];
        y_im[j] = s.accumulator_im[j][k];
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const QdftComplex delta =
            sliding_delta(samples[i], outgoing[i], s.weights[k], s.fiddle_re[k], s.fiddle_im[k]);
        for (int j = 0; j < 3; ++j) {
            rotate_accumulator(y_re[j], y_im[j], delta, s.twiddle_re[j][k], s.twiddle_im[j][k]);
        }
    }
    for (int j = 0; j < 3; ++j) {
        s.accumulator_re[j][k] = y_re[j];
        s.accumulator_im[j][k] = y_im[j];
    }
}

// Vector kernels: update bins [0, n) over the `count` samples of a block in whole steps
// of 4 (AVX2) or 8 (AVX-512F) bins and return how many bins they updated; the caller
// finishes the rest one by one. `view` as for `update_simd_bin`.
std::size_t update_simd_avx2(QdftSimdState& s, const float* view, const float* samples, std::size_t count,
                             std::size_t n);
std::size_t update_simd_avx512(QdftSimdState& s, const float* view, const float* samples, std::size_t count,
                               std::size_t n);

}  // namespace corvanite::qdft
