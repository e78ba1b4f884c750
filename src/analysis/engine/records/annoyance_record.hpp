#pragma once
// The annoyance record of the frame (product AnnoyanceStereo).
//
// Placeholder until its stage lands: the stage's owner fills in the fields.

#include "analysis/engine/window_stamp.hpp"

namespace corvanite {

struct AnnoyanceRecord {
    WindowStamp stamp;
};

}  // namespace corvanite
