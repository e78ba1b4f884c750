#pragma once
// The tuning record of the frame (product TuningStereo): per ear, how far the spectral
// peaks sit from equal temperament at A = 440 Hz.

#include <array>

#include "analysis/values/window_stamp.hpp"

namespace corvanite {

inline constexpr std::size_t kTuningHistogramSlices = 36;

struct TuningEstimate {
    // Peak weight per 100/36-cent slice of the semitone, -50 ... +50 cents, summing to 1
    // (all 0 without weight).
    std::array<float, kTuningHistogramSlices> histogram{};
    // Weighted circular mean of the deviation, cents, -50 ... +50.
    float offset_cents = 0.0f;
    // Length of the weighted mean vector, 0 ... 1.
    float confidence = 0.0f;

    friend bool operator==(const TuningEstimate&, const TuningEstimate&) = default;
};

struct TuningRecord {
    WindowStamp stamp;  // of the 8192-point frame
    TuningEstimate left;
    TuningEstimate right;
};

}  // namespace corvanite
