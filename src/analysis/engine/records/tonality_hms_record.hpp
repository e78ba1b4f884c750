#pragma once
// The tonality record of the frame (product TonalityHmsStereo).
//
// Placeholder until its stage lands: the stage's owner fills in the fields.

#include "analysis/engine/window_stamp.hpp"

namespace corvanite {

struct TonalityHmsRecord {
    WindowStamp stamp;
};

}  // namespace corvanite
