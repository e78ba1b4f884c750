#pragma once
// The fixed slot records of the Chroma 2 scene's events: onset blooms, attack traces of the
// melodic current and the tracks of the interval braces. The scene holds fixed arrays of
// them; no slot is allocated or freed after construction. A default-built slot is the
// inactive slot of construction and reset.

#include <array>
#include <cstdint>

namespace corvanite {

inline constexpr std::size_t kOnsetBloomSlots = 8;
inline constexpr std::size_t kAttackTraceSlots = 8;
inline constexpr std::size_t kDyadTrackSlots = 16;
inline constexpr std::size_t kFoldBins = 144;  // pitch-class bins of the helix

// One onset bloom, fixed at its birth.
struct OnsetBloomEvent {
    double birth_time = 0.0;             // local clock of the triggering hop, s
    float strength = 0.0f;               // 0.15 ... 1: measured threshold excess
    float lifetime = 0.0f;               // s, 0.2 ... 1
    float projection = 0.0f;             // 0.25 ... 1.5: how far the bloom travels
    float caustic_seed = 0.0f;           // 0 ... 1, from the hop's sample index
    float flux_brightness = 0.0f;        // 0 ... 1: positive-flux centroid on a log axis
    float participation_density = 0.0f;  // 0 ... 1: normalised flux density
    float lr_bias = 0.0f;                // -1 ... 1, positive toward the right ear
    // Per pitch-class bin: red, green, blue premultiplied by the density, then the density
    // (mean density over the 144 cells is 1).
    std::array<std::array<float, 4>, kFoldBins> profile{};
    float coverage = 0.0f;  // 0 ... 1: in-range share of the profile
    bool active = false;
};

// One tonal island of an attack trace.
struct AttackTraceGlint {
    float position = 0.0f;  // helix bins
    float strength = 0.0f;  // 0 ... 1, relative
};

// One accepted tonal-novelty event of the melodic current.
struct AttackTraceEvent {
    std::array<AttackTraceGlint, 3> glints{};  // the chosen island first
    std::uint64_t glint_count = 0;             // valid glints, 1 ... 3 when active
    double birth_time = 0.0;                   // local clock of the triggering hop, s
    float strength = 0.0f;                     // 0.22 ... 1
    float lifetime = 0.0f;                     // s, 0.35 ... 1.5
    float concentration = 0.0f;                // 0 ... 1
    float link_strength = -1.0f;               // -1: not linked, else 0 ... 1
    float link_gap = -1.0f;                    // s to the predecessor, -1 when not linked
    bool active = false;
};

// One interval brace followed from item to item.
struct DyadTrack {
    float position_low = 0.0f;  // helix bins, displayed
    float position_high = 0.0f;
    float target_position_low = 0.0f;
    float target_position_high = 0.0f;
    float brightness = 0.0f;
    float target_brightness = 0.0f;  // 0: fading out
    float tension = 0.0f;            // 0 ... 1: dissonance share
    float target_tension = 0.0f;
    float beat_hz = 0.0f;  // upper minus lower frequency
    float target_beat_hz = 0.0f;
    float beat_phase = 0.0f;  // rad, pi when the track starts
    bool active = false;
};

}  // namespace corvanite
