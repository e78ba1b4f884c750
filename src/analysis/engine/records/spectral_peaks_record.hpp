#pragma once
// The frame's spectral peaks record (product SpectralPeaksStereo).

#include "analysis/values/shared_arrays.hpp"
#include "analysis/values/spectral_peak.hpp"
#include "analysis/values/window_stamp.hpp"

namespace corvanite {

struct SpectralPeaksRecord {
    SharedArray<SpectralPeak> left;   // at most 64, strongest first
    SharedArray<SpectralPeak> right;  // at most 64, strongest first
    WindowStamp stamp;                // of the 8192-point frame
};

}  // namespace corvanite
