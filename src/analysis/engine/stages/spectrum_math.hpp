#pragma once
// Per-bin arithmetic of the STFT stages, in the forms that the scalar and the vector
// kernels share. Each function gives the same bits in both forms.
//
// - `exact_wrap_phase` equals ((x + pi) fmod 2 pi, plus 2 pi when negative) - pi in f32,
//   bit for bit: the remainder of an f32 by the f32 2 pi is exactly representable, and is
//   found exactly in f64 for the quotients that phases produce.
// - `bin_phase` is atan2(im, re) evaluated in f64 and rounded once to f32 (at most half an
//   f32 ulp from the true angle, apart from cases within 1e-15 of a rounding boundary).
// - `bin_magnitude` is sqrt(re^2 + im^2) in f64 rounded to f32: the correctly rounded
//   hypot of two f32 values.
// - `log10_f32` is log10 evaluated in f64 (exponent and mantissa split, odd atanh series)
//   and rounded once to f32, like `bin_phase`.

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>

namespace corvanite::spectrum_math {
// Internal linkage: the scalar and the AVX2 translation units each keep their own copy,
// compiled for their own instruction set.
namespace {

inline constexpr float kPiF = 3.1415927f;
inline constexpr float kTwoPiF = 6.2831855f;
inline constexpr double kTwoPiF64 = 6.2831854820251465;  // the f32 2 pi, widened exactly
// Any estimate of the quotient within one of the truth will do: the fix-ups below land on
// the exact remainder whatever the estimate.
inline constexpr double kInverseTwoPiF64 = 1.0 / kTwoPiF64;
inline constexpr double kPi = 3.14159265358979311600;
inline constexpr double kHalfPi = 1.57079632679489655800;
inline constexpr double kQuarterPi = 0.78539816339744827900;
// atan(t) for t = lo / hi in [0, 1] is i pi / 8 + atan(u) with u = (lo - c hi) / (hi + c lo),
// c = tan(i pi / 8), i chosen so that |u| <= tan(pi / 16).
inline constexpr double kTanEighthPi = 0.41421356237309503;
inline constexpr double kTanSixteenthPi = 0.19891236737965800;
inline constexpr double kTanThreeSixteenthsPi = 0.66817863791929891;
inline constexpr double kEighthPi = 0.39269908169872414;
// Quotients below this keep q * 2 pi exact in f64; larger ones take the library fmod.
inline constexpr double kExactQuotientLimit = 536870912.0;  // 2^29
inline constexpr float kUsablePower = 9.999999e-9f;
inline constexpr int kAtanTerms = 12;

// The f32 remainder of y by the f32 2 pi, exactly, while |y / 2 pi| < 2^29.
inline float exact_fmod_two_pi(float y) {
    const double yd = y;
    const double q = std::trunc(yd * kInverseTwoPiF64);
    if (!(std::abs(q) < kExactQuotientLimit)) {
        return std::fmod(y, kTwoPiF);
    }
    double r = yd - q * kTwoPiF64;
    // The rounded division can be one off; the remainder keeps the sign of y and stays below 2 pi.
    if (yd >= 0.0) {
        if (r < 0.0) r += kTwoPiF64;
        if (r >= kTwoPiF64) r -= kTwoPiF64;
    } else {
        if (r > 0.0) r -= kTwoPiF64;
        if (r <= -kTwoPiF64) r += kTwoPiF64;
    }
    return std::copysign(static_cast<float>(r), y);
}

inline float exact_wrap_phase(float x) {
    float r = exact_fmod_two_pi(x + kPiF);
    if (r < 0.0f) {
        r += kTwoPiF;
    }
    return r - kPiF;
}

// Coefficients (-1)^k / (2k + 1) of the odd arctangent series.
struct AtanSeries {
    double c[kAtanTerms];
    constexpr AtanSeries() : c{} {
        for (int k = 0; k < kAtanTerms; ++k) {
            c[k] = (k % 2 == 0 ? 1.0 : -1.0) / static_cast<double>(2 * k + 1);
        }
    }
};
inline constexpr AtanSeries kAtanSeries{};

// atan(u) for |u| <= tan(pi / 16), Horner form in u^2.
inline double atan_small(double u) {
    const double u2 = u * u;
    double sum = kAtanSeries.c[kAtanTerms - 1];
    for (int k = kAtanTerms - 2; k >= 0; --k) {
        sum = kAtanSeries.c[k] + u2 * sum;
    }
    return u * sum;
}

inline float bin_phase(std::complex<float> bin) {
    const float re = bin.real();
    const float im = bin.imag();
    if (!std::isfinite(re) || !std::isfinite(im)) {
        return std::atan2(im, re);
    }
    const double ax = std::abs(static_cast<double>(re));
    const double ay = std::abs(static_cast<double>(im));
    const double lo = ax < ay ? ax : ay;
    const double hi = ax < ay ? ay : ax;
    double angle = 0.0;
    if (hi > 0.0) {
        const bool first = lo > kTanSixteenthPi * hi;
        const bool second = lo > kTanThreeSixteenthsPi * hi;
        const double c = second ? 1.0 : (first ? kTanEighthPi : 0.0);
        const double base = second ? 2.0 * kEighthPi : (first ? kEighthPi : 0.0);
        const double u = (lo - c * hi) / (hi + c * lo);
        angle = base + atan_small(u);
    }
    if (ay > ax) angle = kHalfPi - angle;
    if (std::signbit(re)) angle = kPi - angle;
    return std::copysign(static_cast<float>(angle), im);
}

inline constexpr int kLogTerms = 12;
inline constexpr double kSqrtTwo = 1.4142135623730951;
inline constexpr double kLnTwo = 0.69314718055994530942;
inline constexpr double kInverseLnTen = 0.43429448190325182765;
inline constexpr std::uint64_t kMantissaBits = 0x000fffffffffffffull;
inline constexpr std::uint64_t kExponentOfOne = 0x3ff0000000000000ull;

// Coefficients 2 / (2k + 1) of ln f = sum 2 s^(2k+1) / (2k + 1), s = (f - 1) / (f + 1).
struct LogSeries {
    double c[kLogTerms];
    constexpr LogSeries() : c{} {
        for (int k = 0; k < kLogTerms; ++k) {
            c[k] = 2.0 / static_cast<double>(2 * k + 1);
        }
    }
};
inline constexpr LogSeries kLogSeries{};

// ln f for f in [sqrt(1/2), sqrt(2)], Horner form in s^2.
inline double log_near_one(double f) {
    const double s = (f - 1.0) / (f + 1.0);
    const double s2 = s * s;
    double sum = kLogSeries.c[kLogTerms - 1];
    for (int k = kLogTerms - 2; k >= 0; --k) {
        sum = kLogSeries.c[k] + s2 * sum;
    }
    return s * sum;
}

inline float log10_f32(float value) {
    if (!(value > 0.0f) || !std::isfinite(value)) {
        return std::log10(value);
    }
    const double d = value;
    const auto bits = std::bit_cast<std::uint64_t>(d);
    double exponent = static_cast<double>(static_cast<std::int64_t>((bits >> 52) & 0x7ff) - 1023);
    double mantissa = std::bit_cast<double>((bits & kMantissaBits) | kExponentOfOne);
    if (mantissa > kSqrtTwo) {
        mantissa *= 0.5;
        exponent += 1.0;
    }
    const double ln = exponent * kLnTwo + log_near_one(mantissa);
    return static_cast<float>(ln * kInverseLnTen);
}

inline float bin_power(std::complex<float> bin) { return bin.real() * bin.real() + bin.imag() * bin.imag(); }

inline float bin_magnitude(std::complex<float> bin) {
    const double re = bin.real();
    const double im = bin.imag();
    return static_cast<float>(std::sqrt(re * re + im * im));
}

inline bool bin_usable(std::complex<float> bin) { return bin_power(bin) > kUsablePower; }

// 20 log10(max(|bin|, 1e-12)) dB.
inline float bin_level_db(std::complex<float> bin) {
    return 20.0f * log10_f32(std::max(bin_magnitude(bin), 1e-12f));
}

}  // namespace
}  // namespace corvanite::spectrum_math
