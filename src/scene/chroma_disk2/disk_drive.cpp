#include "scene/chroma_disk2/disk_drive.hpp"

#include <algorithm>
#include <cmath>

#include "scene/chroma_disk2/scene_uniforms.hpp"

namespace corvanite {

float effective_gain(float exposure, float disk_gain) { return std::max(exposure * disk_gain, 0.0f); }

float fold_average_drive(std::span<const float> helix, float gain) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < kFoldBins; ++c) {
        float bin_sum = 0.0f;
        for (std::size_t o = 0; o < kHelixOctaves; ++o) {
            bin_sum += helix[c + kFoldBins * o];
        }
        sum += 1.0f - std::exp(-gain * bin_sum);
    }
    return sum / static_cast<float>(kFoldBins);
}

}  // namespace corvanite
