#pragma once
// The partial-tracks record of the frame (product PartialTracksStereo).
//
// Placeholder until its stage lands: the stage's owner fills in the fields.

#include "analysis/engine/window_stamp.hpp"

namespace corvanite {

struct PartialTracksRecord {
    WindowStamp stamp;
};

}  // namespace corvanite
