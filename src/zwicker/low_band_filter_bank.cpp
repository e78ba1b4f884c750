#include "zwicker/low_band_filter_bank.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "core/contract.hpp"
#include "zwicker/bark_scale.hpp"

namespace corvanite {
namespace {

// Half a third octave: the band edges lie this factor below and above the centre.
constexpr double kHalfBandRatio = 1.1166569068918488;

constexpr std::array<std::complex<double>, 3> kButterworthPoles{
    std::complex<double>(-1.0, 0.0),
    std::complex<double>(-0.5, 0.8660254037844386),
    std::complex<double>(-0.5, -0.8660254037844386),
};

std::size_t ring_length_for(std::uint64_t hop_size) {
    if (hop_size == 0) {
        return 1;
    }
    const std::uint64_t records = (2048 + hop_size - 1) / hop_size;
    return static_cast<std::size_t>(std::max<std::uint64_t>(records, 1));
}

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
        const double time_constant_s = 2.0 / (3.0 * std::min(fc, 1000.0));
        smoothing_[band] = std::exp(-1.0 / (fs * time_constant_s));
    }
    ring_.assign(ring_length_, std::array<double, kLowBandCount>{});
}

void LowBandFilterBank::push(float sample) {
    const double x = static_cast<double>(sample);
    for (std::size_t band = 0; band < kLowBandCount; ++band) {
        double u = x;
        for (Section& s : sections_[band]) {
            const double y = s.b0 * u + s.s1;
            s.s1 = s.b1 * u - s.a1 * y + s.s2;
            s.s2 = s.b2 * u - s.a2 * y;
            u = y;
        }
        const double c = smoothing_[band];
        auto& m = smoothers_[band];
        m[0] = c * m[0] + (1.0 - c) * (u * u);
        m[1] = c * m[1] + (1.0 - c) * m[0];
        m[2] = c * m[2] + (1.0 - c) * m[1];
        accumulators_[band] += m[2];
    }
}

void LowBandFilterBank::end_hop() {
    ring_[ring_cursor_] = accumulators_;
    accumulators_.fill(0.0);
    ring_cursor_ = (ring_cursor_ + 1) % ring_length_;
}

std::array<float, kLowBandCount> LowBandFilterBank::band_means() const {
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
