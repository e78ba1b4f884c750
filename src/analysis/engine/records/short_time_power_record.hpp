#pragma once
// The short-time power record of the frame (product ShortTimePowerStereo).
//
// Placeholder until its stage lands: the stage's owner fills in the fields.

#include "analysis/engine/window_stamp.hpp"

namespace corvanite {

struct ShortTimePowerRecord {
    WindowStamp stamp;
};

}  // namespace corvanite
