#pragma once
// The drive of the disk under the display gain: the gain the shader's audio drive uses and
// the fold-average drive that lights the core.

#include <span>

namespace corvanite {

// max(exposure * disk_gain, 0).
float effective_gain(float exposure, float disk_gain);

// (1/144) * sum over the fold bins c of (1 - exp(-gain * sum over the nine octaves o of
// helix[c + 144 o])). `helix` holds the 1296 helix values.
float fold_average_drive(std::span<const float> helix, float gain);

}  // namespace corvanite
