#pragma once
// The roughness record of the frame (product RoughnessStereo): both ears' specific
// roughness over the 47 bands and their totals, in asper, from the latest evaluation.

#include "analysis/values/shared_arrays.hpp"
#include "analysis/values/window_stamp.hpp"
#include "analysis/roughness/roughness_analyzer.hpp"

namespace corvanite {

struct RoughnessRecord {
    SharedF32 band_z;  // 47 band positions, 0.5 ... 23.5 Bark (the left analyser's)
    RoughnessResult left;
    RoughnessResult right;
    // Ends at the engine's sample counter; window_length = floor(0.2 x rate).
    WindowStamp stamp;
    float envelope_rate_hz = 0.0f;  // the left analyser's envelope rate
};

}  // namespace corvanite
