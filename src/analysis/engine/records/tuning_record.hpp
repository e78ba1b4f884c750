#pragma once
// The tuning record of the frame (product TuningStereo).
//
// Placeholder until its stage lands: the stage's owner fills in the fields.

#include "analysis/engine/window_stamp.hpp"

namespace corvanite {

struct TuningRecord {
    WindowStamp stamp;
};

}  // namespace corvanite
