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

// The pressures of the levels L_j (2e-5 * 10^(L_j / 20) Pa) and the exponents
// (nu_j - nu_(j-1)) / 1.5 of the loudness factors, j = 1 ... 8.
struct LoudnessSteps {
    std::array<double, kLevelsDb.size()> reference_pa{};
    std::array<double, kLevelsDb.size()> exponent{};
};

LoudnessSteps make_loudness_steps() {
    LoudnessSteps steps;
    for (std::size_t j = 1; j <= kLevelsDb.size(); ++j) {
        steps.reference_pa[j - 1] = 2e-5 * std::pow(10.0, kLevelsDb[j - 1] / 20.0);
        steps.exponent[j - 1] = (kExponents[j] - kExponents[j - 1]) / 1.5;
    }
    return steps;
}

const LoudnessSteps kLoudnessSteps = make_loudness_steps();

}  // namespace

double band_specific_loudness(double pressure_pa) {
    double loudness = 0.0211964 * (pressure_pa / 2e-5);
    for (std::size_t j = 0; j < kLevelsDb.size(); ++j) {
        const double ratio = pressure_pa / kLoudnessSteps.reference_pa[j];
        // ratio^1.5 as ratio * sqrt(ratio): the same value within rounding, at a fraction of pow's cost.
        loudness *= std::pow(1.0 + ratio * std::sqrt(ratio), kLoudnessSteps.exponent[j]);
    }
    return loudness;
}

double band_loudness_threshold(std::size_t band) {
    contract(band < kThresholds.size(), "index out of range");
    return kThresholds[band];
}

void acfs_via_fft(std::span<const double* const> blocks, std::size_t n, std::size_t first_band, FftFilter& filter,
                  std::span<double* const> outs, std::span<const std::size_t> lag_counts, double divisor) {
    contract(blocks.size() == outs.size() && blocks.size() == lag_counts.size() &&
                 first_band + blocks.size() <= kThresholds.size(),
             "index out of range");
    contract(n == filter.block_length, "index out of range");
    for (const std::size_t lag_count : lag_counts) {
        contract(std::min(lag_count, 3 * n / 4) <= filter.lag_limit(), "ACF lags beyond the transform's reach");
    }
    std::array<double*, kEnergyChains> inputs{};
    std::array<double*, kEnergyChains> energies{};
    for (std::size_t slot = 0; slot < kEnergyChains; ++slot) {
        inputs[slot] = filter.input_slot(slot);
        energies[slot] = filter.energy_slot(slot);
    }

    for (std::size_t first = 0; first < blocks.size(); first += kEnergyChains) {
        const std::size_t bands = std::min(kEnergyChains, blocks.size() - first);
        // Bands go in pairs into the pair slots, a last odd band into its own input slot; every
        // slot stays zero from n on: only the first n values are written.
        const std::size_t paired = bands / 2 * 2;
        std::array<const double*, kEnergyChains> rectified{};
        std::array<std::size_t, kEnergyChains> strides{};
        for (std::size_t slot = 0; slot < paired; slot += 2) {
            double* pair = &filter.pair_slot(slot / 2)[0][0];
            filter.kernels.rectify_pair(blocks[first + slot], blocks[first + slot + 1], pair, n);
            rectified[slot] = pair;
            rectified[slot + 1] = pair + 1;
            strides[slot] = strides[slot + 1] = 2;
        }
        if (paired < bands) {
            filter.kernels.rectify(blocks[first + paired], inputs[paired], n);
            rectified[paired] = inputs[paired];
            strides[paired] = 1;
        }
        // The normalisation reads each band's energies at its first and last `count` lags only.
        std::size_t ends = 1;
        for (std::size_t slot = 0; slot < bands; ++slot) {
            ends = std::max(ends, std::min(lag_counts[first + slot], 3 * n / 4));
        }
        end_energies(rectified.data(), strides.data(), energies.data(), bands, n, ends,
                     filter.kernels.sum_of_squares);

        std::array<double, kEnergyChains> scales{};
        std::array<std::size_t, kEnergyChains> counts{};
        for (std::size_t slot = 0; slot < bands; ++slot) {
            const std::size_t band = first_band + first + slot;
            const double* energy = energies[slot];
            const double pressure = std::sqrt(2.0 * energy[n] / static_cast<double>(n));
            const double loudness = band_specific_loudness(pressure);
            const double threshold = kThresholds[band];
            scales[slot] = threshold <= loudness ? (loudness - threshold) / divisor : 0.0;
            counts[slot] = std::min(lag_counts[first + slot], 3 * n / 4);
            if (scales[slot] == 0.0) {
                // A band below its threshold scales every lag to zero: the transforms would change nothing.
                std::fill(outs[first + slot], outs[first + slot] + lag_counts[first + slot], 0.0);
            }
        }

        for (std::size_t a = 0; a < bands; a += 2) {
            const std::size_t b = a + 1;
            // A band without loudness (or without a finite one) leaves its partner to its own transform.
            const auto needs_transform = [&](std::size_t slot) {
                return scales[slot] != 0.0 && std::isfinite(scales[slot]);
            };
            if (b < bands && needs_transform(a) && needs_transform(b)) {
                // Both bands need their transforms: one complex transform serves the two.
                const AcfTransform& transform = filter.transform_for(std::max<std::size_t>({counts[a], counts[b], 1}));
                fftw_complex* pair = filter.pair_slot(a / 2);
                fftw_execute_dft(transform.pair_forward.get(), pair, filter.pair_spectrum.data());
                double odd_start[2];
                fold_even_pair(filter.pair_spectrum.data(), transform.fold_table, filter.fold.data(), odd_start);
                fftw_execute(transform.pair_fold.get());
                unfold_even_pair(filter.folded.data(), transform.length, odd_start, filter.output.data(),
                                 filter.second_output.data(), std::max(counts[a], counts[b]));
                // The pair's powers are four times the bands' own, and the unfolded values twice
                // the inverse transform.
                const double inv_length = 0.125 / static_cast<double>(transform.length);
                const double* raws[] = {filter.output.data(), filter.second_output.data()};
                for (std::size_t j = 0; j < 2; ++j) {
                    const std::size_t slot = a + j;
                    double* out = outs[first + slot];
                    filter.kernels.normalise(raws[j], energies[slot], n, inv_length, scales[slot], out, counts[slot]);
                    std::fill(out + counts[slot], out + lag_counts[first + slot], 0.0);
                }
                continue;
            }
            if (b < bands && (scales[a] != 0.0 || scales[b] != 0.0)) {
                // The pair's bands into their own input slots, for their own transforms.
                filter.kernels.deinterleave(&filter.pair_slot(a / 2)[0][0], inputs[a], inputs[b], n);
            }
            for (std::size_t slot = a; slot < std::min(a + 2, bands); ++slot) {
                if (scales[slot] == 0.0) {
                    continue;
                }
                double* out = outs[first + slot];
                const std::size_t count = counts[slot];
                // The shortest transform that reaches every lag this band is read at.
                const AcfTransform& transform = filter.transform_for(std::max<std::size_t>(count, 1));
                fftw_execute_dft_r2c(transform.forward.get(), inputs[slot], filter.spectrum.data());
                filter.kernels.squared_magnitudes(filter.spectrum.data(), transform.length / 2 + 1);
                fftw_execute_dft_c2r(transform.inverse.get(), filter.spectrum.data(), filter.output.data());
                filter.kernels.normalise(filter.output.data(), energies[slot], n,
                                         1.0 / static_cast<double>(transform.length), scales[slot], out, count);
                std::fill(out + count, out + lag_counts[first + slot], 0.0);
            }
        }
    }
}

void acf_via_fft(std::span<const double> block, std::size_t band, FftFilter& filter, std::span<double> out) {
    const double* blocks[] = {block.data()};
    double* outs[] = {out.data()};
    const std::size_t lag_counts[] = {out.size()};
    acfs_via_fft(blocks, block.size(), band, filter, outs, lag_counts);
}

}  // namespace corvanite::tonality
