#pragma once
// The vibrato record of the frame (product VibratoStereo).
//
// Placeholder until its stage lands: the stage's owner fills in the fields.

#include "analysis/engine/window_stamp.hpp"

namespace corvanite {

struct VibratoRecord {
    WindowStamp stamp;
};

}  // namespace corvanite
