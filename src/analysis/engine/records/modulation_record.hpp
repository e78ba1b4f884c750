#pragma once
// The modulation record of the frame (product ModulationStereo).
//
// Placeholder until its stage lands: the stage's owner fills in the fields.

#include "analysis/engine/window_stamp.hpp"

namespace corvanite {

struct ModulationRecord {
    WindowStamp stamp;
};

}  // namespace corvanite
