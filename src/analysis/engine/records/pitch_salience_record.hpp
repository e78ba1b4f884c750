#pragma once
// The pitch-salience record of the frame (product PitchSalienceStereo): per ear, a
// harmonic-sum salience over the pitch axis (1296 bins, 144 per octave from 27.5 Hz)
// with up to eight pitch candidates.

#include "analysis/values/shared_arrays.hpp"
#include "analysis/values/window_stamp.hpp"

namespace corvanite {

struct PitchCandidate {
    float frequency_hz = 0.0f;  // a value of the pitch axis
    float salience = 0.0f;      // 0 ... 1
    float harmonicity = 0.0f;   // 0 ... 1

    friend bool operator==(const PitchCandidate&, const PitchCandidate&) = default;
};

struct PitchSalienceResult {
    SharedF32 salience;                        // 1296 values, maximum 1
    SharedArray<PitchCandidate> candidates;    // at most 8, strongest first
    float harmonicity = 0.0f;                  // of the first candidate; 0 without candidates
    float confidence = 0.0f;                   // min(1, 48 * max / sum) before normalisation
};

struct PitchSalienceRecord {
    SharedF32 pitch_axis;  // the engine's shared axis, 27.5 * 2^(k/144) Hz
    PitchSalienceResult left;
    PitchSalienceResult right;
    WindowStamp stamp;  // of the 8192-point frame
};

}  // namespace corvanite
