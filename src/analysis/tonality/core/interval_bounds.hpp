#pragma once
// Bounds of a segment's power spectrum between bins where it is known, for the bounded
// component search. P(w) = |sum_j x_j e^(-i w j)|^2 over L values is a trigonometric polynomial
// of degree D = L - 1. Its derivatives are those of P - U / 2 (U = max P over all w), whose
// values lie in [-U / 2, U / 2] since 0 <= P <= U, so the k-th derivative is at most
// D^k U / 2 (Bernstein). The errors below are fractions of U for points `width` bins apart in
// the 16384-point spectrum.

#include <algorithm>
#include <cstddef>

#include "analysis/tonality/core/complex_table.hpp"

namespace corvanite::tonality {

// D h in radians for points `width` bins apart.
inline double bound_step(std::size_t length, std::size_t width) {
    return static_cast<double>(length - 1) * 6.283185307179586 * static_cast<double>(width) /
           static_cast<double>(kSpectrumLength);
}

// Linear interpolation between two points h apart errs by at most h^2 / 8 max |P''|, and
// max |P''| <= D^2 U / 2.
inline double interpolation_error(std::size_t length, std::size_t width) {
    const double step = bound_step(length, width);
    return step * step / 16.0;
}

// The parabola through three points h apart errs, between two of them, by at most
// max |P'''| / 6 max |(w - a)(w - a - h)(w - a - 2h)| = max |P'''| h^3 / (9 sqrt 3), and
// max |P'''| <= D^3 U / 2.
inline double parabola_error(std::size_t length, std::size_t width) {
    const double step = bound_step(length, width);
    return step * step * step * 0.03207502;  // 1 / (18 sqrt 3), rounded up
}

// The largest value on [0, 1] of the parabola through (0, p0), (1, p1) and (2, p2).
inline double parabola_max(double p0, double p1, double p2) {
    const double rise = p1 - p0;
    const double bend = p0 - 2.0 * p1 + p2;  // Q(t) = p0 + t rise + t (t - 1) / 2 bend
    double largest = std::max(p0, p1);
    if (bend < 0.0) {
        const double t = 0.5 - rise / bend;
        if (t > 0.0 && t < 1.0) {
            largest = std::max(largest, p0 + t * rise + t * (t - 1.0) * 0.5 * bend);
        }
    }
    return largest;
}

}  // namespace corvanite::tonality
