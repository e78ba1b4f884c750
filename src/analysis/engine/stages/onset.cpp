#include "analysis/engine/stages/onset.hpp"

#include <algorithm>
#include <array>

#include <xmmintrin.h>

namespace corvanite {

namespace {

// The flux sums of one ear, accumulated bin by bin from bin 1 up.
struct FluxSums {
    float sum = 0.0f;
    float weighted = 0.0f;
    float squares = 0.0f;
};

OnsetMeasure measure_from(const FluxSums& sums, std::size_t n, float sample_rate_hz, std::uint64_t fft_size) {
    const float sum = sums.sum;
    OnsetMeasure measure;
    measure.onset = std::clamp(sum / static_cast<float>(std::max<std::size_t>(n, 1)) * 256.0f, 0.0f, 1.0f);
    if (sum > 1e-12f && sample_rate_hz > 0.0f && fft_size != 0) {
        measure.flux_centroid_hz =
            std::max(sample_rate_hz * (sums.weighted / sum) / static_cast<float>(fft_size), 0.0f);
        const std::size_t bins_with_flux = n - 1;
        if (bins_with_flux >= 2 && sums.squares > 1e-20f) {
            const float k = static_cast<float>(bins_with_flux);
            const float inverse = 1.0f / k;
            measure.flux_spread =
                std::clamp((sum * sum / (k * sums.squares) - inverse) / (1.0f - inverse), 0.0f, 1.0f);
        }
    }
    return measure;
}

// Runs the flux of `Ears` ears through one loop over the bins, so that the ears' sums (each
// a chain of additions in bin order) advance side by side instead of one after the other.
template <std::size_t Ears>
std::array<OnsetMeasure, Ears> measure_ears(const std::array<std::span<const float>, Ears>& magnitudes,
                                            const std::array<std::vector<float>*, Ears>& previous,
                                            float sample_rate_hz, std::uint64_t fft_size,
                                            const std::array<std::vector<float>*, Ears>& flux) {
    std::array<std::size_t, Ears> end{};
    std::size_t common = magnitudes[0].size();
    for (std::size_t e = 0; e < Ears; ++e) {
        const std::size_t n = magnitudes[e].size();
        previous[e]->resize(n, 0.0f);
        if (flux[e] != nullptr) {
            flux[e]->resize(n, 0.0f);
            if (n > 0) {
                (*flux[e])[0] = 0.0f;
            }
        }
        end[e] = std::min(n, previous[e]->size());
        common = std::min(common, end[e]);
    }
    std::array<FluxSums, Ears> sums{};
    const auto step = [&](std::size_t e, std::size_t k) {
        const float difference = magnitudes[e][k] - (*previous[e])[k];
        // difference > 0 ? difference : 0 without a branch (MAXSS gives its second operand
        // when the first is NaN or not greater), so a NaN difference counts as 0.
        const float h = _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(difference), _mm_setzero_ps()));
        if (flux[e] != nullptr) {
            (*flux[e])[k] = h;
        }
        (*previous[e])[k] = magnitudes[e][k];
        sums[e].sum += h;
        sums[e].weighted += static_cast<float>(k) * h;
        sums[e].squares += h * h;
    };
    for (std::size_t k = 1; k < common; ++k) {
#pragma GCC unroll 2
        for (std::size_t e = 0; e < Ears; ++e) {
            step(e, k);
        }
    }
    for (std::size_t e = 0; e < Ears; ++e) {
        for (std::size_t k = std::max<std::size_t>(common, 1); k < end[e]; ++k) {
            step(e, k);
        }
    }
    std::array<OnsetMeasure, Ears> measures{};
    for (std::size_t e = 0; e < Ears; ++e) {
        measures[e] = measure_from(sums[e], magnitudes[e].size(), sample_rate_hz, fft_size);
    }
    return measures;
}

}  // namespace

OnsetMeasure measure_onset(std::span<const float> magnitudes, std::vector<float>& previous, float sample_rate_hz,
                           std::uint64_t fft_size, std::vector<float>* flux) {
    return measure_ears<1>({magnitudes}, {&previous}, sample_rate_hz, fft_size, {flux})[0];
}

std::array<OnsetMeasure, 2> measure_onset_pair(std::span<const float> left, std::span<const float> right,
                                               std::array<std::vector<float>*, 2> previous, float sample_rate_hz,
                                               std::uint64_t fft_size, std::array<std::vector<float>*, 2> flux) {
    return measure_ears<2>({left, right}, previous, sample_rate_hz, fft_size, flux);
}

}  // namespace corvanite
