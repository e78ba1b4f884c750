/*
 * Derives each band's fifth-order complex resonator from the band scale and runs it over a sample
 * stream, with the dispatch that picks a scalar, AVX2 or AVX-512F routine for many bands at once.
 * create turns the band's centre frequency and time constant into a pole radius d and an angle
 * omega, and rotates the coefficients by e^(i m omega). process keeps four inputs and five complex
 * outputs between calls, so a stream can be fed in blocks. The select functions test the processor
 * and return a function pointer.
 */
#include "analysis/tonality/frontend/resonator_channel.hpp"

#include <cmath>

#include "analysis/tonality/frontend/band_scale.hpp"

namespace corvanite::tonality {

ResonatorChannel ResonatorChannel::create(std::size_t band) {
    const double z = band_rate_bark(band);
    const double fc = band_centre_hz(z);
    const double tau = band_time_constant_s(z);
    // This is the centre frequency in radians per sample; for example, fc = 1000 Hz gives about
    // 0.1309.
    const double omega = 6.283185307179586 * fc / kModelRateHz;
    // The pole radius: a longer time constant (a narrower band) puts d closer to 1.
    const double d = std::exp(-1.0 / (tau * kModelRateHz));
    const double d2 = d * d;
    const double d3 = d2 * d;
    const double d4 = d3 * d;
    const double d5 = d4 * d;
    const double one_minus = 1.0 - d;
    // At the centre frequency every rotation cancels. The numerator then sums to a (d + 11d^2 +
    // 11d^3 + d^4) = (1 - d)^5, and the denominator 1 - 5d + 10d^2 - 10d^3 + 5d^4 - d^5 is also (1
    // - d)^5, so the gain there is 1.
    const double a = (one_minus * one_minus * one_minus * one_minus * one_minus) / (d + 11.0 * d2 + 11.0 * d3 + d4);
    const auto e = [omega](double m) { return Complex{std::cos(m * omega), std::sin(m * omega)}; };
    const auto scaled = [](double k, Complex c) { return Complex{k * c.re, k * c.im}; };

    ResonatorChannel channel;
    // b0 is zero, so each input first reaches the output one sample later. The denominator is (1 -
    // d e^(i omega) z^-1)^5 expanded.
    channel.numerator = {scaled(a * 0.0, e(0.0)), scaled(d * a, e(1.0)), scaled(11.0 * d2 * a, e(2.0)),
                         scaled(11.0 * d3 * a, e(3.0)), scaled(d4 * a, e(4.0))};
    channel.denominator = {scaled(-5.0 * d, e(1.0)), scaled(10.0 * d2, e(2.0)), scaled(-10.0 * d3, e(3.0)),
                           scaled(5.0 * d4, e(4.0)), scaled(-d5, e(5.0))};
    return channel;
}

void ResonatorChannel::process(std::span<const double> samples, BandSignal& output) {
    const auto [b0, b1, b2, b3, b4] = numerator;
    const auto [a1, a2, a3, a4, a5] = denominator;
    double x1 = input_history[0], x2 = input_history[1], x3 = input_history[2], x4 = input_history[3];
    Complex y1 = output_history[0], y2 = output_history[1], y3 = output_history[2], y4 = output_history[3],
            y5 = output_history[4];

    // Appends after what output already holds; the new values are left uninitialised, and the loop
    // writes every one of them.
    const std::size_t start = output.size();
    output.resize(start + samples.size());
    double* out = output.data() + start;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double x = samples[i];
        double re = b0.re * x;
        double im = b0.im * x;
        re += b1.re * x1;
        im += b1.im * x1;
        re += b2.re * x2;
        im += b2.im * x2;
        re += b3.re * x3;
        im += b3.im * x3;
        re += b4.re * x4;
        im += b4.im * x4;
        // Each a_k y_k is a full complex product; the input terms above are only real times
        // complex.
        re -= a1.re * y1.re - a1.im * y1.im;
        im -= a1.re * y1.im + a1.im * y1.re;
        re -= a2.re * y2.re - a2.im * y2.im;
        im -= a2.re * y2.im + a2.im * y2.re;
        re -= a3.re * y3.re - a3.im * y3.im;
        im -= a3.re * y3.im + a3.im * y3.re;
        re -= a4.re * y4.re - a4.im * y4.im;
        im -= a4.re * y4.im + a4.im * y4.re;
        re -= a5.re * y5.re - a5.im * y5.im;
        im -= a5.re * y5.im + a5.im * y5.re;
        x4 = x3;
        x3 = x2;
        x2 = x1;
        x1 = x;
        y5 = y4;
        y4 = y3;
        y3 = y2;
        y2 = y1;
        y1 = Complex{re, im};
        // 2 Re(y) is y plus its conjugate, the response of this resonator and its mirror at
        // -omega.
        out[i] = 2.0 * re;
    }

    // Stores the state so that the next call continues the same stream.
    input_history = {x1, x2, x3, x4};
    output_history = {y1, y2, y3, y4, y5};
}

void resonate_four_scalar(ResonatorChannel* channels, std::span<const double> samples, BandSignal* outputs) {
    for (std::size_t c = 0; c < 4; ++c) {
        channels[c].process(samples, outputs[c]);
    }
}

ResonateFourFn select_resonate_four() {
    return __builtin_cpu_supports("avx2") ? &resonate_four_avx2 : &resonate_four_scalar;
}

void resonate_bands_scalar(ResonatorChannel* channels, std::size_t count, std::span<const double> samples,
                           BandSignal* outputs) {
    for (std::size_t c = 0; c < count; ++c) {
        channels[c].process(samples, outputs[c]);
    }
}

void resonate_bands_avx2(ResonatorChannel* channels, std::size_t count, std::span<const double> samples,
                         BandSignal* outputs) {
    std::size_t c = 0;
    // Full groups of four go to the AVX2 kernel and the rest go through the scalar loop; 53
    // channels give 13 groups (52 channels) and one scalar channel.
    for (; c + 4 <= count; c += 4) {
        resonate_four_avx2(channels + c, samples, outputs + c);
    }
    resonate_bands_scalar(channels + c, count - c, samples, outputs + c);
}

ResonateBandsFn select_resonate_bands() {
    if (__builtin_cpu_supports("avx512f")) {
        return &resonate_bands_avx512;
    }
    return __builtin_cpu_supports("avx2") ? &resonate_bands_avx2 : &resonate_bands_scalar;
}

}  // namespace corvanite::tonality
