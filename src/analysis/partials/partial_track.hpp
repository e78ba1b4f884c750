#pragma once
// A partial track: one sinusoidal component followed from hop to hop under a stable identity.

#include <cstdint>

namespace corvanite {

// The tracker's record of one track.
struct PartialTrack {
    std::uint64_t id = 0;        // unique within its tracker, never reused
    float frequency_hz = 0.0f;   // frequency of the peak last matched
    float amplitude = 0.0f;      // linear amplitude of the peak last matched, halved per missed hop
    std::uint32_t age = 0;       // hops since birth, saturating
    std::uint32_t missed = 0;    // consecutive updates without a match
};

// The published form of a track; also what the vibrato analyser reads.
struct PartialTrackItem {
    std::uint64_t id = 0;
    float frequency_hz = 0.0f;
    float amplitude = 0.0f;
    std::uint32_t age = 0;
    bool coasting = false;  // not matched in the latest update

    friend bool operator==(const PartialTrackItem&, const PartialTrackItem&) = default;
};

inline PartialTrackItem to_item(const PartialTrack& track) {
    return PartialTrackItem{track.id, track.frequency_hz, track.amplitude, track.age, track.missed > 0};
}

}  // namespace corvanite
