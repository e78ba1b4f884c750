#pragma once
// The annoyance record of the frame (product AnnoyanceStereo): Zwicker's psychoacoustic
// annoyance of each ear from loudness N5, sharpness, fluctuation strength and roughness,
// with its two weights.

#include "analysis/values/window_stamp.hpp"

namespace corvanite {

struct AnnoyanceRecord {
    WindowStamp stamp;  // the hop's 2048-point spectrum
    float annoyance_left = 0.0f;
    float annoyance_right = 0.0f;
    float sharpness_weight_left = 0.0f;
    float sharpness_weight_right = 0.0f;
    float fluctuation_roughness_weight_left = 0.0f;
    float fluctuation_roughness_weight_right = 0.0f;
};

}  // namespace corvanite
