#pragma once
// The pitch-salience record of the frame (product PitchSalienceStereo).
//
// Placeholder until its stage lands: the stage's owner fills in the fields.

#include "analysis/engine/window_stamp.hpp"

namespace corvanite {

struct PitchSalienceRecord {
    WindowStamp stamp;
};

}  // namespace corvanite
