/*
 * Designs and runs the eleven-band low-frequency filter bank. The constructor designs each band's
 * three biquads and its smoothing coefficient, copies them into the side-by-side lane layout, and
 * picks the scalar or AVX2 per-sample step. push feeds samples, end_hop moves the hop sums into
 * the ring, and band_means averages the ring. band_means divides by hop × ring length, so each
 * end_hop should close exactly hop_size pushed samples.
 */
#include "zwicker/low_band_filter_bank.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "core/contract.hpp"
#include "zwicker/bark_scale.hpp"

namespace corvanite {
namespace {

// Poles of the normalised third-order Butterworth low-pass prototype; design_band maps each one to
// a pair of band-pass poles.
constexpr std::array<std::complex<double>, 3> kButterworthPoles{
    std::complex<double>(-1.0, 0.0),
    std::complex<double>(-0.5, 0.8660254037844386),
    std::complex<double>(-0.5, -0.8660254037844386),
};

// Ring length R = ceil(2048 / hop): hop 512 gives 4 and hop 3000 gives 1. A zero hop gives 1
// rather than dividing by zero.
std::size_t ring_length_for(std::uint64_t hop_size) {
    if (hop_size == 0) {
        return 1;
    }
    const std::uint64_t records = (2048 + hop_size - 1) / hop_size;
    return static_cast<std::size_t>(std::max<std::uint64_t>(records, 1));
}

// Builds the sections by the low-pass to band-pass transform, with both edges prewarped for the
// bilinear transform. Each prototype pole p gives the two roots s of s² − pB·s + w1·w2. After z =
// (2fs + s)/(2fs − s), the six z-poles form three conjugate pairs, and only the member with a
// positive imaginary part is kept to define one section.
std::array<LowBandFilterBank::Section, 3> design_band(double fc, double fs) {
    const double f1 = fc / kHalfBandRatio;
    const double f2 = fc * kHalfBandRatio;
    const double pi = std::numbers::pi;
    const double w1 = 2.0 * fs * std::tan(pi * f1 / fs);
    const double w2 = 2.0 * fs * std::tan(pi * f2 / fs);
    const double bandwidth = w2 - w1;
    const double centre_squared = w1 * w2;

    std::array<std::complex<double>, 3> kept{};
    std::size_t kept_count = 0;
    for (const auto& p : kButterworthPoles) {
        const std::complex<double> pb = p * bandwidth;
        const std::complex<double> root = std::sqrt(pb * pb - 4.0 * centre_squared);
        for (const std::complex<double> s : {(pb + root) / 2.0, (pb - root) / 2.0}) {
            const std::complex<double> z = (2.0 * fs + s) / (2.0 * fs - s);
            // A pole exactly on the real axis is never kept, so anything other than exactly three
            // upper-half-plane poles stops the design.
            if (z.imag() > 0.0) {
                if (kept_count == kept.size()) {
                    contract_stop("band-pass pole pairing failed");
                }
                kept[kept_count++] = z;
            }
        }
    }
    if (kept_count != kept.size()) {
        contract_stop("band-pass pole pairing failed");
    }

    // A conjugate pair z, z̄ gives the denominator 1 − 2Re(z)·z⁻¹ + |z|²·z⁻².
    std::array<LowBandFilterBank::Section, 3> sections{};
    for (std::size_t k = 0; k < 3; ++k) {
        sections[k].a1 = -2.0 * kept[k].real();
        sections[k].a2 = std::norm(kept[k]);
    }

    // Unit gain at the band centre: evaluate the cascade with numerator (1, 0, -1).
    const double w0 = 2.0 * pi * std::sqrt(f1 * f2) / fs;
    const std::complex<double> z1 = std::polar(1.0, -w0);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> response(1.0, 0.0);
    for (const auto& section : sections) {
        response *= (1.0 - z2) / (1.0 + section.a1 * z1 + section.a2 * z2);
    }
    // The numerator (1, 0, −1) puts zeros at DC and Nyquist. Each section takes the cube root of
    // 1/|H|, so the three together restore unit gain at the geometric centre sqrt(f1·f2).
    const double gain = std::cbrt(1.0 / std::abs(response));
    for (auto& section : sections) {
        section.b0 = gain;
        section.b1 = 0.0;
        section.b2 = -gain;
    }
    return sections;
}

}  // namespace

LowBandFilterBank::LowBandFilterBank(float sample_rate_hz, std::uint64_t hop_size)
    : hop_size_(hop_size), ring_length_(ring_length_for(hop_size)) {
    const double fs = std::max(static_cast<double>(sample_rate_hz), 1.0);
    for (std::size_t band = 0; band < kLowBandCount; ++band) {
        const double fc = static_cast<double>(third_octave_centre_hz(static_cast<int>(band)));
        sections_[band] = design_band(fc, fs);
        // Smoothing time constant is 2/(3·min(fc, 1000 Hz)) s. For the 25 Hz band at 48 kHz that
        // is 26.7 ms, so c = exp(−1/1280) ≈ 0.99922.
        const double time_constant_s = 2.0 / (3.0 * std::min(fc, 1000.0));
        smoothing_[band] = std::exp(-1.0 / (fs * time_constant_s));
    }
    // Every record starts at zero, so band_means reads low until R hops have been closed.
    ring_.assign(ring_length_, std::array<double, kLowBandCount>{});
    // Lane 11 is never written and keeps zero coefficients, so its state and output stay zero.
    for (std::size_t band = 0; band < kLowBandCount; ++band) {
        for (std::size_t k = 0; k < 3; ++k) {
            const Section& section = sections_[band][k];
            lanes_.b0[k][band] = section.b0;
            lanes_.b1[k][band] = section.b1;
            lanes_.b2[k][band] = section.b2;
            lanes_.a1[k][band] = section.a1;
            lanes_.a2[k][band] = section.a2;
        }
        lanes_.smoothing[band] = smoothing_[band];
    }
    // The AVX2 step is chosen only when the running CPU reports AVX2; otherwise the scalar default
    // stays.
    if (__builtin_cpu_supports("avx2")) {
        push_ = &push_low_bands_avx2;
    }
}

void push_low_bands_scalar(LowBandLanes& lanes, double x) {
    for (std::size_t band = 0; band < kLowBandCount; ++band) {
        double u = x;
        for (std::size_t k = 0; k < 3; ++k) {
            // Transposed direct form II: s1 is updated before s2 is overwritten, because s1 reads
            // the previous sample's s2.
            const double y = lanes.b0[k][band] * u + lanes.s1[k][band];
            lanes.s1[k][band] = lanes.b1[k][band] * u - lanes.a1[k][band] * y + lanes.s2[k][band];
            lanes.s2[k][band] = lanes.b2[k][band] * u - lanes.a2[k][band] * y;
            u = y;
        }
        const double c = lanes.smoothing[band];
        auto& m = lanes.smoothers;
        // Each smoother reads the stage before it as already updated for this sample, forming a
        // three-pole cascade.
        m[0][band] = c * m[0][band] + (1.0 - c) * (u * u);
        m[1][band] = c * m[1][band] + (1.0 - c) * m[0][band];
        m[2][band] = c * m[2][band] + (1.0 - c) * m[1][band];
        lanes.accumulators[band] += m[2][band];
    }
}

// Once the ring has wrapped, the record at the cursor is the oldest, so overwriting it keeps the
// last R hops.
void LowBandFilterBank::end_hop() {
    std::copy_n(lanes_.accumulators.begin(), kLowBandCount, ring_[ring_cursor_].begin());
    lanes_.accumulators.fill(0.0);
    ring_cursor_ = (ring_cursor_ + 1) % ring_length_;
}

std::array<float, kLowBandCount> LowBandFilterBank::band_means() const {
    // Divides by hop × R samples: with hop 512 and R = 4, each band's ring total is divided by
    // 2048.
    const double samples = static_cast<double>(hop_size_ * ring_length_);
    std::array<float, kLowBandCount> means{};
    for (std::size_t band = 0; band < kLowBandCount; ++band) {
        double sum = 0.0;
        for (const auto& record : ring_) {
            sum += record[band];
        }
        means[band] = static_cast<float>(sum / samples);
    }
    return means;
}

}  // namespace corvanite
