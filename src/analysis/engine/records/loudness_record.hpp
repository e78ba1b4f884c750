#pragma once
// The loudness record of the frame (product LoudnessStereo).
//
// Placeholder until its stage lands: the stage's owner fills in the fields.

#include "analysis/engine/window_stamp.hpp"

namespace corvanite {

struct LoudnessRecord {
    WindowStamp stamp;
};

}  // namespace corvanite
