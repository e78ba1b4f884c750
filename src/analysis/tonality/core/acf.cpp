#include "analysis/tonality/core/acf.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "analysis/tonality/core/kernel_elements.hpp"
#include "core/contract.hpp"

namespace corvanite::tonality {

namespace {

constexpr std::array<double, 8> kLevelsDb = {15.0, 25.0, 35.0, 45.0, 55.0, 65.0, 75.0, 85.0};
constexpr std::array<double, 9> kExponents = {1.0, 0.6602, 0.0864, 0.6384, 0.0328, 0.4068, 0.2082, 0.3994, 0.6434};

constexpr std::array<double, 53> kThresholds = {
    0.331,  0.1625, 0.1051, 0.0757, 0.0576, 0.0453, 0.0365, 0.0298, 0.0247, 0.0207, 0.0176,
    0.0151, 0.0131, 0.0115, 0.0103, 0.0093, 0.0086, 0.0081, 0.0077, 0.0074, 0.0073, 0.0072,
    0.0071, 0.0072, 0.0073, 0.0074, 0.0076, 0.0079, 0.0082, 0.0086, 0.0092, 0.01,   0.0109,
    0.0122, 0.0138, 0.0157, 0.0172, 0.018,  0.018,  0.0177, 0.0176, 0.0177, 0.0182, 0.019,
    0.0202, 0.0217, 0.0237, 0.0263, 0.0296, 0.0339, 0.0398, 0.0485, 0.0622};

}  // namespace

double band_specific_loudness(double pressure_pa) {
    double loudness = 0.0211964 * (pressure_pa / 2e-5);
    for (std::size_t j = 1; j <= kLevelsDb.size(); ++j) {
        const double ratio = pressure_pa / (2e-5 * std::pow(10.0, kLevelsDb[j - 1] / 20.0));
        loudness *= std::pow(1.0 + std::pow(ratio, 1.5), (kExponents[j] - kExponents[j - 1]) / 1.5);
    }
    return loudness;
}

double band_loudness_threshold(std::size_t band) {
    contract(band < kThresholds.size(), "index out of range");
    return kThresholds[band];
}

void acf_via_fft(std::span<const double> block, std::size_t band, FftFilter& filter, std::span<double> out) {
    const std::size_t n = block.size();
    contract(band < kThresholds.size(), "index out of range");
    contract(2 * n == filter.length, "index out of range");

    // The forward transform keeps its input, so the zero padding written at construction stays.
    double* input = filter.input.data();
    double* energy = filter.energy.data();
    // The running sum stays in a register and the rectification is branch-free: the prefix
    // sums are one serial chain of additions, and a branch on the sample's sign mispredicts
    // on noise.
    const double* samples = block.data();
    double running = 0.0;
    energy[0] = running;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = samples[i];
        const double r = rectified(x);
        input[i] = r;
        running = running + r * r;
        energy[i + 1] = running;
    }

    const double pressure = std::sqrt(2.0 * energy[n] / static_cast<double>(n));
    const double loudness = band_specific_loudness(pressure);
    const double threshold = kThresholds[band];
    const double scale = threshold <= loudness ? loudness - threshold : 0.0;

    if (scale == 0.0) {
        // A band below its threshold scales every lag to zero: the transforms would change nothing.
        std::fill(out.begin(), out.end(), 0.0);
        return;
    }

    fftw_execute(filter.forward.get());
    filter.kernels.squared_magnitudes(filter.spectrum.data(), n + 1);
    fftw_execute(filter.inverse.get());

    const std::size_t count = std::min(out.size(), 3 * n / 4);
    filter.kernels.normalise(filter.output.data(), energy, n, 1.0 / static_cast<double>(filter.length), scale,
                             out.data(), count);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(count), out.end(), 0.0);
}

}  // namespace corvanite::tonality
