#include "analysis/tonality/core/acf.hpp"

#include <algorithm>
#include <array>
#include <cmath>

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

    double* input = filter.input.data();
    double* energy = filter.energy.data();
    double squares = 0.0;
    energy[0] = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = std::max(block[i], 0.0);
        input[i] = r;
        squares += r * r;
        energy[i + 1] = energy[i] + r * r;
    }
    std::fill(input + n, input + filter.length, 0.0);

    const double pressure = std::sqrt(2.0 * squares / static_cast<double>(n));
    const double loudness = band_specific_loudness(pressure);
    const double threshold = kThresholds[band];
    const double scale = threshold <= loudness ? loudness - threshold : 0.0;

    fftw_execute(filter.forward.get());
    fftw_complex* spectrum = filter.spectrum.data();
    for (std::size_t k = 0; k <= n; ++k) {
        const double re = spectrum[k][0];
        const double im = spectrum[k][1];
        spectrum[k][0] = re * re + im * im;
        spectrum[k][1] = 0.0;
    }
    fftw_execute(filter.inverse.get());

    const double* acf = filter.output.data();
    const double inv_length = 1.0 / static_cast<double>(filter.length);
    const std::size_t cut = 3 * n / 4;
    const double total = energy[n];
    for (std::size_t i = 0; i < out.size(); ++i) {
        double value = 0.0;
        if (i < cut) {
            const double energies = (total - energy[i]) * energy[n - i];
            // Without energy on one side the lag's true correlation is 0; the transform's
            // rounding residue over the 1e-12 guard would otherwise read as a large value.
            if (energies > 0.0) {
                value = (acf[i] * inv_length) / (std::sqrt(energies) + 1e-12);
            }
        }
        out[i] = value * scale;
    }
}

}  // namespace corvanite::tonality
