#pragma once
// The vector form of the sliding update, written once over a small set of lane-wise
// operations. Each instruction-set file supplies its `Ops` (vector type, width,
// load/store, add/sub/mul, gathered input) and instantiates `update_steps` with them,
// so the step compiles with that file's target flags only.
// Included only by the *_avx2.cpp / *_avx512.cpp files.

#include <cstddef>

#include "qdft/qdft.hpp"

namespace corvanite::qdft {
namespace {

// Y_j <- (Y_j + delta) * t_j for the Ops::kWidth bins at y_re / y_im.
template <typename Ops>
inline void rotate_lanes(double* y_re, double* y_im, const double* t_re, const double* t_im, typename Ops::Vec d_re,
                         typename Ops::Vec d_im) {
    using V = typename Ops::Vec;
    const V a_re = Ops::add(Ops::load(y_re), d_re);
    const V a_im = Ops::add(Ops::load(y_im), d_im);
    const V tr = Ops::load(t_re);
    const V ti = Ops::load(t_im);
    Ops::store(y_re, Ops::sub(Ops::mul(a_re, tr), Ops::mul(a_im, ti)));
    Ops::store(y_im, Ops::add(Ops::mul(a_im, tr), Ops::mul(a_re, ti)));
}

// Updates bins [0, n) in whole steps of Ops::kWidth; returns how many bins it updated.
template <typename Ops>
std::size_t update_steps(QdftSimdState& s, const float* view, double x_in, std::size_t n) {
    using V = typename Ops::Vec;
    // Vector stores may alias anything, so every array pointer is taken once, up front.
    const std::int32_t* offsets = s.offsets.data();
    const double* weights = s.weights.data();
    const double* fiddle_re = s.fiddle_re.data();
    const double* fiddle_im = s.fiddle_im.data();
    const double* t_re0 = s.twiddle_re[0].data();
    const double* t_im0 = s.twiddle_im[0].data();
    const double* t_re1 = s.twiddle_re[1].data();
    const double* t_im1 = s.twiddle_im[1].data();
    const double* t_re2 = s.twiddle_re[2].data();
    const double* t_im2 = s.twiddle_im[2].data();
    double* y_re0 = s.accumulator_re[0].data();
    double* y_im0 = s.accumulator_im[0].data();
    double* y_re1 = s.accumulator_re[1].data();
    double* y_im1 = s.accumulator_im[1].data();
    double* y_re2 = s.accumulator_re[2].data();
    double* y_im2 = s.accumulator_im[2].data();

    const V xin = Ops::broadcast(x_in);
    const std::size_t whole = n - n % Ops::kWidth;
    for (std::size_t k = 0; k < whole; k += Ops::kWidth) {
        const V xout = Ops::gather(view, offsets + k);
        const V w = Ops::load(weights + k);
        const V in_w = Ops::mul(xin, w);
        const V out_w = Ops::mul(xout, w);
        const V d_re = Ops::sub(Ops::mul(Ops::load(fiddle_re + k), in_w), out_w);
        const V d_im = Ops::mul(in_w, Ops::load(fiddle_im + k));
        rotate_lanes<Ops>(y_re0 + k, y_im0 + k, t_re0 + k, t_im0 + k, d_re, d_im);
        rotate_lanes<Ops>(y_re1 + k, y_im1 + k, t_re1 + k, t_im1 + k, d_re, d_im);
        rotate_lanes<Ops>(y_re2 + k, y_im2 + k, t_re2 + k, t_im2 + k, d_re, d_im);
    }
    return whole;
}

}  // namespace
}  // namespace corvanite::qdft
