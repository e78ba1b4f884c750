#pragma once
// The partial-tracks record of the frame (product PartialTracksStereo).

#include "analysis/values/shared_arrays.hpp"
#include "analysis/values/window_stamp.hpp"
#include "analysis/partials/partial_track.hpp"

namespace corvanite {

struct PartialTracksRecord {
    SharedArray<PartialTrackItem> left;   // the left tracker's tracks, ascending frequency
    SharedArray<PartialTrackItem> right;  // the right tracker's tracks, ascending frequency
    WindowStamp stamp;                    // of the hop's 8192-point spectrum
};

}  // namespace corvanite
