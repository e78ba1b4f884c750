#pragma once
// The broadcast-loudness record of the frame (product BroadcastLoudness).
//
// Placeholder until its stage lands: the stage's owner fills in the fields.

#include "analysis/engine/window_stamp.hpp"

namespace corvanite {

struct BroadcastLoudnessRecord {
    WindowStamp stamp;
};

}  // namespace corvanite
