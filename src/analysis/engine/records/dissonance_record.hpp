#pragma once
// The dissonance record of the frame (product DissonanceStereo).
//
// Placeholder until its stage lands: the stage's owner fills in the fields.

#include "analysis/engine/window_stamp.hpp"

namespace corvanite {

struct DissonanceRecord {
    WindowStamp stamp;
};

}  // namespace corvanite
