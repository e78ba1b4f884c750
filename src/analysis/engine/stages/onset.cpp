#include "analysis/engine/stages/onset.hpp"

#include <algorithm>

namespace corvanite {

OnsetMeasure measure_onset(std::span<const float> magnitudes, std::vector<float>& previous, float sample_rate_hz,
                           std::uint64_t fft_size, std::vector<float>* flux) {
    const std::size_t n = magnitudes.size();
    previous.resize(n, 0.0f);
    if (flux) {
        flux->resize(n, 0.0f);
        if (n > 0) {
            (*flux)[0] = 0.0f;
        }
    }
    float sum = 0.0f;
    float weighted = 0.0f;
    float squares = 0.0f;
    const std::size_t end = std::min(n, previous.size());
    for (std::size_t k = 1; k < end; ++k) {
        const float difference = magnitudes[k] - previous[k];
        const float h = difference > 0.0f ? difference : 0.0f;  // a NaN difference counts as 0
        if (flux) {
            (*flux)[k] = h;
        }
        previous[k] = magnitudes[k];
        sum += h;
        weighted += static_cast<float>(k) * h;
        squares += h * h;
    }

    OnsetMeasure measure;
    measure.onset = std::clamp(sum / static_cast<float>(std::max<std::size_t>(n, 1)) * 256.0f, 0.0f, 1.0f);
    if (sum > 1e-12f && sample_rate_hz > 0.0f && fft_size != 0) {
        measure.flux_centroid_hz =
            std::max(sample_rate_hz * (weighted / sum) / static_cast<float>(fft_size), 0.0f);
        const std::size_t bins_with_flux = n - 1;
        if (bins_with_flux >= 2 && squares > 1e-20f) {
            const float k = static_cast<float>(bins_with_flux);
            const float inverse = 1.0f / k;
            measure.flux_spread = std::clamp((sum * sum / (k * squares) - inverse) / (1.0f - inverse), 0.0f, 1.0f);
        }
    }
    return measure;
}

}  // namespace corvanite
