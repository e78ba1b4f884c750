#pragma once
// The vector form of the sliding update, written once over a small set of lane-wise
// operations. Each instruction-set file supplies its `Ops` (vector type, width,
// load/store, add/sub/mul, gathered input) and instantiates `update_steps` with them,
// so the step compiles with that file's target flags only.
// Included only by the *_avx2.cpp / *_avx512.cpp files.

#include <cstddef>
#include <cstdint>

#include "qdft/qdft.hpp"

namespace corvanite::qdft {
namespace {

// Y <- (Y + delta) * t for Ops::kWidth bins held in registers.
template <typename Ops>
inline void rotate_lanes(typename Ops::Vec& y_re, typename Ops::Vec& y_im, typename Ops::Vec t_re,
                         typename Ops::Vec t_im, typename Ops::Vec d_re, typename Ops::Vec d_im) {
    using V = typename Ops::Vec;
    const V a_re = Ops::add(y_re, d_re);
    const V a_im = Ops::add(y_im, d_im);
    y_re = Ops::sub(Ops::mul(a_re, t_re), Ops::mul(a_im, t_im));
    y_im = Ops::add(Ops::mul(a_im, t_re), Ops::mul(a_re, t_im));
}

// Updates bins [0, n) over the `count` samples of a block in whole steps of Ops::kWidth
// bins; returns how many bins it updated. Each step loads its bins' state and constants
// once, runs the samples one after the other on registers and stores the state once.
template <typename Ops>
std::size_t update_steps(QdftSimdState& s, const float* view, const float* samples, std::size_t count,
                         std::size_t n) {
    using V = typename Ops::Vec;
    const std::size_t whole = n - n % Ops::kWidth;
    // Vector stores may alias anything, so every array pointer is taken once, up front.
    const std::int32_t* offsets = s.offsets.data();
    const double* weights = s.weights.data();
    const double* fiddle_re = s.fiddle_re.data();
    const double* fiddle_im = s.fiddle_im.data();
    const double* twiddle_re0 = s.twiddle_re[0].data();
    const double* twiddle_im0 = s.twiddle_im[0].data();
    const double* twiddle_re1 = s.twiddle_re[1].data();
    const double* twiddle_im1 = s.twiddle_im[1].data();
    const double* twiddle_re2 = s.twiddle_re[2].data();
    const double* twiddle_im2 = s.twiddle_im[2].data();
    double* acc_re0 = s.accumulator_re[0].data();
    double* acc_im0 = s.accumulator_im[0].data();
    double* acc_re1 = s.accumulator_re[1].data();
    double* acc_im1 = s.accumulator_im[1].data();
    double* acc_re2 = s.accumulator_re[2].data();
    double* acc_im2 = s.accumulator_im[2].data();

    // The three accumulators and twiddles are named one by one rather than held in arrays,
    // so that they stay in registers across the block.
    for (std::size_t k = 0; k < whole; k += Ops::kWidth) {
        const V w = Ops::load(weights + k);
        const V f_re = Ops::load(fiddle_re + k);
        const V f_im = Ops::load(fiddle_im + k);
        const V t_re0 = Ops::load(twiddle_re0 + k);
        const V t_im0 = Ops::load(twiddle_im0 + k);
        const V t_re1 = Ops::load(twiddle_re1 + k);
        const V t_im1 = Ops::load(twiddle_im1 + k);
        const V t_re2 = Ops::load(twiddle_re2 + k);
        const V t_im2 = Ops::load(twiddle_im2 + k);
        V y_re0 = Ops::load(acc_re0 + k);
        V y_im0 = Ops::load(acc_im0 + k);
        V y_re1 = Ops::load(acc_re1 + k);
        V y_im1 = Ops::load(acc_im1 + k);
        V y_re2 = Ops::load(acc_re2 + k);
        V y_im2 = Ops::load(acc_im2 + k);
        for (std::size_t i = 0; i < count; ++i) {
            const V xin = Ops::broadcast(static_cast<double>(samples[i]));
            const V xout = Ops::gather(view + i, offsets + k);
            const V in_w = Ops::mul(xin, w);
            const V out_w = Ops::mul(xout, w);
            const V d_re = Ops::sub(Ops::mul(f_re, in_w), out_w);
            const V d_im = Ops::mul(in_w, f_im);
            rotate_lanes<Ops>(y_re0, y_im0, t_re0, t_im0, d_re, d_im);
            rotate_lanes<Ops>(y_re1, y_im1, t_re1, t_im1, d_re, d_im);
            rotate_lanes<Ops>(y_re2, y_im2, t_re2, t_im2, d_re, d_im);
        }
        Ops::store(acc_re0 + k, y_re0);
        Ops::store(acc_im0 + k, y_im0);
        Ops::store(acc_re1 + k, y_re1);
        Ops::store(acc_im1 + k, y_im1);
        Ops::store(acc_re2 + k, y_re2);
        Ops::store(acc_im2 + k, y_im2);
    }
    return whole;
}

}  // namespace
}  // namespace corvanite::qdft
