/*
 * Computes the spectral centroid, 85 % roll-off and flatness of one complex spectrum, and builds
 * the per-bin frequency table that the main pass can read instead of dividing per bin. One pass
 * sums power, the frequency-weighted power and grouped log-powers, and a second pass finds the
 * roll-off bin. The table and the in-loop fallback both go through bin_frequency_hz, so supplying
 * the table changes no bit of the result.
 */
#include "analysis/engine/stages/spectral_statistics.hpp"

#include <algorithm>
#include <cmath>

namespace corvanite {

namespace {

// Powers whose product one logarithm takes.
constexpr std::size_t kLogGroup = 8;

// Multiplies before dividing; bin_frequencies_hz calls this same function, so tabled and untabled
// centroids agree exactly.
float bin_frequency_hz(std::size_t k, float sample_rate_hz, float size) {
    return static_cast<float>(k) * sample_rate_hz / size;
}

}  // namespace

std::vector<float> bin_frequencies_hz(std::size_t count, float sample_rate_hz, std::uint64_t fft_size) {
    std::vector<float> frequencies(count);
    const float size = static_cast<float>(fft_size);
    for (std::size_t k = 0; k < count; ++k) {
        frequencies[k] = bin_frequency_hz(k, sample_rate_hz, size);
    }
    return frequencies;
}

SpectralStatistics spectral_statistics(std::span<const std::complex<float>> bins, float sample_rate_hz,
                                       std::uint64_t fft_size, std::span<const float> bin_hz) {
    SpectralStatistics stats;
    const std::size_t n = bins.size();
    if (n == 0 || fft_size == 0) {
        return stats;
    }
    const float size = static_cast<float>(fft_size);
    auto power = [&](std::size_t k) {
        const float re = bins[k].real();
        const float im = bins[k].imag();
        return re * re + im * im;
    };
    float total = 0.0f;
    float moment = 0.0f;
    // The powers' logarithms are summed as the logarithms of products of eight powers in
    // f64 (eight of 1e-12 ... 3.4e38 stay within its range): one logarithm per eight bins.
    double log_sum = 0.0;
    double product = 1.0;
    // A table shorter than the spectrum is ignored entirely rather than used for its prefix.
    const bool tabled = bin_hz.size() >= n;
    for (std::size_t k = 0; k < n; ++k) {
        const float p = power(k);
        total += p;
        moment += (tabled ? bin_hz[k] : bin_frequency_hz(k, sample_rate_hz, size)) * p;
        // The 1e-12 floor keeps a zero bin from zeroing the product and sending the logarithm to
        // -inf; a silent bin counts as ln(1e-12), about -27.6.
        product *= static_cast<double>(std::max(p, 1e-12f));
        // Flushes after bins 7, 15, 23, ...; the trailing partial group is added after the loop,
        // and it adds ln 1 = 0 when n is a multiple of eight.
        if (k % kLogGroup == kLogGroup - 1) {
            log_sum += std::log(product);
            product = 1.0;
        }
    }
    log_sum += std::log(product);
    // Written as a negated comparison so a NaN total also returns all zeros.
    if (!(total > 1e-12f)) {
        return stats;
    }
    stats.centroid_hz = moment / total;

    const float threshold = 0.85f * total;
    std::size_t rolloff = n - 1;
    float running = 0.0f;
    // Example: powers 1, 1, 1, 1 give total 4 and threshold 3.4; the running sum reaches 4 at k =
    // 3, which becomes the roll-off bin.
    for (std::size_t k = 0; k < n; ++k) {
        running += power(k);
        if (running >= threshold) {
            rolloff = k;
            break;
        }
    }
    stats.rolloff_hz = static_cast<float>(rolloff) * sample_rate_hz / size;

    const float count = static_cast<float>(n);
    const auto mean_log = static_cast<float>(log_sum / static_cast<double>(n));
    // Flatness is exp(mean ln power) over the mean power, capped at 1, with the mean floored at
    // 1e-6; equal powers of 2 give exp(ln 2) / 2 = 1.
    stats.flatness = std::min(1.0f, std::exp(mean_log) / std::max(total / count, 1e-6f));
    return stats;
}

}  // namespace corvanite
