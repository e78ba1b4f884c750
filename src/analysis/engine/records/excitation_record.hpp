#pragma once
// The excitation record of the frame (product ExcitationStereo).
//
// Placeholder until its stage lands: the stage's owner fills in the fields.

#include "analysis/engine/window_stamp.hpp"

namespace corvanite {

struct ExcitationRecord {
    WindowStamp stamp;
};

}  // namespace corvanite
