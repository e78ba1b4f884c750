#pragma once
// The smoothed percept-layer values and the melodic current's memory that the Chroma 2
// scene keeps from frame to frame. Default-built records are the start and reset values.

#include <array>

namespace corvanite {

inline constexpr std::size_t kPitchClassSteps = 24;  // half-semitone steps of the current's memory

// The melodic current's learned transitions and its last accepted event.
struct CurrentEventMemory {
    // Row: the pitch-class step of a previous event; column: that of the next.
    std::array<std::array<float, kPitchClassSteps>, kPitchClassSteps> transition_memory{};
    std::array<float, kPitchClassSteps> previous_event_profile{};  // normalised pitch-class vector
    double previous_event_time = 0.0;                              // local clock, s
    double memory_time = 0.0;                                      // last decay of the memory, s
    bool has_previous_event = false;
};

// Smoothed values of the root core, noise air, twinkle, grain clock, roughness tremor,
// sharpness temperature, pulse and vibrato; all 0 at construction and reset.
struct LayerSmoothingState {
    float root_fusion = 0.0f;    // 0 ... 1
    float root_presence = 0.0f;  // 0 ... 1
    float root_position = 0.0f;  // helix bins
    float air_noisiness = 0.0f;  // 0 ... 1
    float air_register_low = 0.0f;
    float air_register_mid = 0.0f;
    float air_register_high = 0.0f;
    float air_register_tilt = 0.0f;  // -1 ... 1
    float twinkle_level = 0.0f;      // 0 ... 1
    float grain_clock = 0.0f;        // cycles, 0 ... 1024
    float roughness_level = 0.0f;    // mean of the smoothed roughness profile
    float temperature_shift = 0.0f;  // -1 ... 1
    float pulse_clarity_level = 0.0f;
    float pulse_phase = 0.0f;    // rad, 0 ... 2 pi
    float vibrato_phase = 0.0f;  // rad
};

}  // namespace corvanite
