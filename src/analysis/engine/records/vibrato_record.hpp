#pragma once
// The vibrato record of the frame (product VibratoStereo).

#include "analysis/values/window_stamp.hpp"
#include "analysis/vibrato/vibrato_estimate.hpp"

namespace corvanite {

struct VibratoRecord {
    VibratoEstimate left;
    VibratoEstimate right;
    // Ends at the hop's 8192-point spectrum and spans the 256 hops of a pitch history.
    WindowStamp stamp;
};

}  // namespace corvanite
