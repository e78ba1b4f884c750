#pragma once
// The short-time power record of the frame (product ShortTimePowerStereo): the one-sided power
// spectra of the 2048-point transform, in mean-square units of the full-scale-1 signal (the
// powers of a sinusoid's main lobe add up to its mean square).

#include "analysis/values/shared_arrays.hpp"
#include "analysis/values/window_stamp.hpp"

namespace corvanite {

struct ShortTimePowerRecord {
    SharedF32 left;   // 1024 bins, bin k at k * bin_hz
    SharedF32 right;  // 1024 bins
    WindowStamp stamp;
    float bin_hz = 0.0f;  // sample rate / 2048
};

}  // namespace corvanite
