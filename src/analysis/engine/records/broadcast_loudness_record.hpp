#pragma once
// The broadcast-loudness record of the frame (product BroadcastLoudness): K-weighted
// momentary (400 ms) and short-term (3 s) loudness over both channels, in LUFS.

#include <optional>

#include "analysis/values/window_stamp.hpp"

namespace corvanite {

struct BroadcastLoudnessRecord {
    std::optional<float> momentary_lufs;   // absent until 40 blocks exist
    std::optional<float> short_term_lufs;  // absent until 300 blocks exist
    WindowStamp stamp;  // the momentary window (40 blocks) ending at the engine's sample count
};

}  // namespace corvanite
