/*
 * Designs the low-pass prototype for rational resampling and splits it into polyphase sub-filters.
 * The taps are a sinc with zeros every m = max(up, down) samples, shaped by a Kaiser window that
 * bessel_i0_of_squared_half evaluates, then scaled so that they sum to `up`. They are then dealt
 * round-robin, so phase p holds every up-th tap from tap p on.
 */
#include "analysis/tonality/resample/polyphase_filter.hpp"

#include <algorithm>
#include <cmath>

namespace corvanite::tonality {

double bessel_i0_of_squared_half(double y) {
    double term = y;
    double sum = 1.0 + y;
    // Each term is y^k / (k!)^2, so the next term is the previous one times y / k^2; for y = 0 the
    // first term is already 0 and the sum is exactly 1.
    for (double k = 2.0; term > sum * 1e-18; k += 1.0) {
        term = term * y / (k * k);
        sum = sum + term;
    }
    return sum;
}

std::vector<std::vector<double>> design_polyphase_filter(std::uint64_t up, std::uint64_t down) {
    constexpr double kPi = 3.141592653589793;
    const std::uint64_t m = std::max(up, down);
    const std::uint64_t order = 20 * m;
    const double centre = 10.0 * static_cast<double>(m);
    const double inv_m = 1.0 / static_cast<double>(m);
    // 6.25 is (5 / 2)^2, so this is I0 of the window's beta, its value at the centre tap; dividing
    // by it makes the window 1 there.
    const double i0_beta = bessel_i0_of_squared_half(6.25);

    std::vector<double> taps(order + 1);
    for (std::uint64_t i = 0; i <= order; ++i) {
        const double offset = static_cast<double>(i) - centre;
        const double r = offset / centre;
        const double root = 5.0 * std::sqrt(std::max(1.0 - r * r, 0.0));
        const double y = root * root * 0.25;
        const double s = offset * inv_m;
        const double sinc = s == 0.0 ? 1.0 : std::sin(kPi * s) / (kPi * s);
        taps[i] = sinc * inv_m * (bessel_i0_of_squared_half(y) / i0_beta);
    }

    double total = -0.0;
    for (const double tap : taps) {
        total += tap;
    }
    const double gain = static_cast<double>(up);
    for (double& tap : taps) {
        // A total gain of `up` offsets the zero-stuffing of up-sampling, which leaves each phase
        // with a 0 Hz gain near 1.
        tap = tap / total * gain;
    }

    std::vector<std::vector<double>> phases(up);
    for (std::uint64_t p = 0; p < up; ++p) {
        // Phase p receives ceil((order + 1 - p) / up) taps; for example, with up = 3 and order =
        // 60, phase 0 gets 21 taps and phases 1 and 2 get 20.
        phases[p].reserve((order + 1 - p + up - 1) / up);
    }
    for (std::uint64_t i = 0; i <= order; ++i) {
        phases[i % up].push_back(taps[i]);
    }
    return phases;
}

}  // namespace corvanite::tonality
