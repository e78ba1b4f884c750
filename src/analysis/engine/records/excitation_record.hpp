#pragma once
// The excitation record of the frame (product ExcitationStereo): the excitation and masking
// patterns of the main loudness states on the 240-point Bark axis, and the audibility of each
// bin of the 2048-point spectrum.

#include "analysis/values/shared_arrays.hpp"
#include "analysis/values/window_stamp.hpp"

namespace corvanite {

struct ExcitationRecord {
    SharedF32 bark_axis;         // 240 points, 0.1 ... 24.0 Bark
    SharedF32 excitation_left;   // 240, dB
    SharedF32 excitation_right;  // 240, dB
    SharedF32 mask_left;         // 240, dB
    SharedF32 mask_right;        // 240, dB
    SharedF32 audibility_left;   // 1024, 0 ... 1
    SharedF32 audibility_right;  // 1024, 0 ... 1
    WindowStamp stamp;
};

}  // namespace corvanite
