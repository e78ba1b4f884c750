#pragma once
// Interval braces: the dissonant dyads of the newest dissonance item, followed from item to
// item in 16 track slots. The per-frame step is `update_interval_braces` (percept_layers.hpp);
// these are its parts that work on one item.

#include <cstddef>
#include <span>
#include <vector>

#include "analysis/engine/records/dissonance_record.hpp"
#include "scene/chroma_disk2/chroma2_slots.hpp"

namespace corvanite {

// The peak of the dissonance curve e^(-3.5x) - e^(-5.75x): a share of 1 is a maximally
// rough pair.
inline constexpr float kDissonanceCurvePeak = 0.180775f;

struct DyadCandidate {
    float position_low = 0.0f;  // helix bins, 0 ... 1295
    float position_high = 0.0f;
    float dissonance_share = 0.0f;  // 0 ... 1
    float beat_hz = 0.0f;
    float strength = 0.0f;  // 0 ... 1, relative to the ear's strongest pair
    float ear_confidence = 0.0f;
};

struct SelectedDyad {
    float position_low = 0.0f;
    float position_high = 0.0f;
    float brightness = 0.0f;
    float tension = 0.0f;
    float beat_hz = 0.0f;
};

// The item's valid pairs of the left ear, then the right ear when `two_ears`, merged where
// both ends lie within 6 bins, ordered by strength x confidence (stable).
std::vector<DyadCandidate> build_dyad_candidates(const DissonanceRecord& item, bool two_ears);

// At most `max_count` candidates, in order, whose rim weight (both ends on a sounding part
// of the rim) exceeds 0.01.
std::vector<SelectedDyad> select_rim_dyads(std::vector<DyadCandidate> candidates, float warmup,
                                           std::span<const float> helix, float gain, std::size_t max_count);

// One new item's selections into the tracks: each dyad follows the nearest unmatched
// track within 6 bins at both ends (new targets), unmatched tracks fade (target 0), and
// the dyads left over start new tracks in the lowest free slot, or in the faintest fading
// slot below 0.06 when all are busy, or are dropped.
void place_selected_dyads(std::span<DyadTrack, kDyadTrackSlots> tracks, std::span<const SelectedDyad> dyads);

}  // namespace corvanite
