#pragma once
// The roughness record of the frame (product RoughnessStereo).
//
// Placeholder until its stage lands: the stage's owner fills in the fields.

#include "analysis/engine/window_stamp.hpp"

namespace corvanite {

struct RoughnessRecord {
    WindowStamp stamp;
};

}  // namespace corvanite
