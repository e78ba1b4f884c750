#pragma once
// The dissonance record of the frame (product DissonanceStereo): sensory dissonance of each
// ear from its spectral peaks, after Plomp and Levelt in the parametrisation of Sethares.

#include "analysis/values/shared_arrays.hpp"
#include "analysis/values/window_stamp.hpp"

#include <array>
#include <cstddef>

namespace corvanite {

inline constexpr std::size_t kIntervalClassCount = 12;

// One scored pair of partials.
struct DissonancePair {
    float low_hz = 0.0f;          // low < high
    float high_hz = 0.0f;
    float interval_cents = 0.0f;  // 1200 log2(high / low)
    float weight = 0.0f;          // the smaller of the two peak weights
    float dissonance = 0.0f;      // the pair's Plomp-Levelt value, 0 ... about 0.181

    friend bool operator==(const DissonancePair&, const DissonancePair&) = default;
};

// Sensory dissonance of one ear.
struct DissonanceResult {
    SharedArray<DissonancePair> pairs;  // at most 16, largest weight x dissonance first
    // Pair weight per interval class of 100 cents, divided by the total pair weight.
    std::array<float, kIntervalClassCount> class_weights{};
    float raw_dissonance = 0.0f;  // sum of weight x dissonance over all pairs
    float dissonance = 0.0f;      // raw_dissonance / total pair weight, 0 ... 1
    float consonance = 0.0f;      // weight share of the consonant classes, 0 ... 1
    float confidence = 0.0f;      // min(1, peaks used / 6)
};

struct DissonanceRecord {
    DissonanceResult left;
    DissonanceResult right;
    WindowStamp stamp;  // of the hop's 8192-point spectrum
};

}  // namespace corvanite
