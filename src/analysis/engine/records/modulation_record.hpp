#pragma once
// The modulation record of the frame (product ModulationStereo): per ear the modulation
// spectrum of the 24 one-Bark loudness bands up to 32 Hz, the fluctuation strength and
// the strongest slow loudness pulse, from the latest analysis (every fourth hop).

#include "analysis/values/shared_arrays.hpp"
#include "analysis/engine/stages/modulation_result.hpp"
#include "analysis/values/window_stamp.hpp"

namespace corvanite {

struct ModulationRecord {
    SharedF32 modulation_axis;  // n modulation frequencies, Hz (the block's array)
    SharedF32 band_axis;        // 24 band centres, 0.5 ... 23.5 Bark (the block's array)
    ModulationResult left;
    ModulationResult right;
    // The 2048-point spectrum's sample index, hop and rate; a window of 256 hops.
    WindowStamp stamp;
};

}  // namespace corvanite
