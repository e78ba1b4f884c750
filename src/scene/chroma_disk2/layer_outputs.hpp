#pragma once
// What each Chroma 2 layer hands on in one frame, one record per layer: to later layers,
// to the packing of the scene uniforms and to the diagnostics. Every layer rewrites its
// whole record each frame; default-built records are all zero. Arrays hold their count of
// entries and zeros after them. Nothing here allocates: the records are fixed in size and
// built on the update's stack.

#include <array>
#include <cstdint>

#include "scene/chroma_disk2/scene_uniforms.hpp"

namespace corvanite {

// The heard helix of one frame: sums over the processed bins and per ear.
struct HelixDiagnostics {
    std::uint64_t cqt_sample_index = 0;
    float raw_sum = 0.0f;
    float audible_sum = 0.0f;
    float retained_sum = 0.0f;
    float residue_sum = 0.0f;
    float residue_share = 0.0f;
    float residue_share_left = 0.0f;
    float residue_share_right = 0.0f;
    float residue_left = 0.0f;
    float residue_right = 0.0f;
    std::array<float, 3> residue_registers_left{};  // helix bins 0-431, 432-863, 864-1295
    std::array<float, 3> residue_registers_right{};
    float audible_left = 0.0f;
    float audible_right = 0.0f;
    float audibility_left = 0.0f;
    float audibility_right = 0.0f;
    float tonal_gain_left = 0.0f;
    float tonal_gain_right = 0.0f;
    float audibility_warmup = 0.0f;
    float tonality_warmup = 0.0f;
};

struct RootCandidateReading {
    float frequency_hz = 0.0f;
    float salience = 0.0f;
    float harmonicity = 0.0f;
    float confidence = 0.0f;
};

struct VibratoReading {
    float rate_hz = 0.0f;
    float depth_cents = 0.0f;
    float confidence = 0.0f;
};

// The onset scan (blooms and the current's trigger).
struct OnsetScanOutput {
    float current_pulse_clarity = 0.0f;
    float current_sigma = 0.0f;  // the current's effective threshold in standard deviations
    float last_concentration = 0.0f;
    bool bloom_triggered = false;
    bool current_triggered = false;
};

struct ExposureOutput {
    float folded_n5 = 0.0f;  // sone
    float target = 0.0f;
    float effective_gain = 0.0f;
    float fold_average_drive = 0.0f;
};

struct RootCoreOutput {
    RootCandidateReading candidate;
    float fusion_target = 0.0f;
    float presence_target = 0.0f;
};

// Noisiness of each ear and the layer's target.
struct NoiseAirOutput {
    float target = 0.0f;
    float left = 0.0f;
    float right = 0.0f;  // 0 without a right ear
};

struct RoughnessTremorOutput {
    float total = 0.0f;  // asper
    float level_target = 0.0f;
};

struct SharpnessTemperatureOutput {
    float target = 0.0f;
    float displayed_loudness = 0.0f;  // sone, of the ear shown
    float displayed_sharpness = 0.0f;  // acum
};

struct PulseBreathingOutput {
    float clarity_raw = 0.0f;
    float rate_hz = 0.0f;
    float breathing_cosine = 0.0f;
    float fade = 0.0f;   // rate renderability of the pulse
    float level = 0.0f;  // the signed breathing factor
};

struct AirTwinkleOutput {
    float rate_hz = 0.0f;
    float depth = 0.0f;  // 0 ... 1
};

// The braces drawn this frame: (low, high, brightness, tension).
struct IntervalBraceOutput {
    std::uint32_t count = 0;
    std::array<UniformVec4, kDyadTrackSlots> dyads{};
};

// The rays drawn this frame (the vibrato ray last) and the vibrato item read.
struct PitchRayOutput {
    std::uint32_t count = 0;
    std::array<UniformVec4, kMaxRays> rays{};
    VibratoReading vibrato;
};

// The living blooms, packed densely: envelope, traits and 144 profile cells each.
struct OnsetBloomOutput {
    std::uint32_t count = 0;
    std::array<UniformVec4, kOnsetBloomSlots> blooms{};
    std::array<UniformVec4, kOnsetBloomSlots> traits{};
    std::array<UniformVec4, kOnsetProfileVecs> profiles{};
};

// The living attack traces in birth order, with three glints each.
struct AttackTraceOutput {
    std::uint32_t count = 0;
    std::array<UniformVec4, kAttackTraceSlots> traces{};
    std::array<UniformVec4, kAttackTraceSlots * kGlintsPerTrace> glints{};
};

// Every layer's output of one frame (about 20 KB).
struct PerceptOutputs {
    OnsetScanOutput onsets;
    ExposureOutput exposure;
    RootCoreOutput root;
    NoiseAirOutput air;
    RoughnessTremorOutput tremor;
    SharpnessTemperatureOutput temperature;
    PulseBreathingOutput pulse;
    AirTwinkleOutput twinkle;
    IntervalBraceOutput braces;
    PitchRayOutput rays;
    OnsetBloomOutput blooms;
    AttackTraceOutput traces;
};

// The nine percept layers' final gains (one per `PerceptFocus` value from root_core on).
struct LayerValues {
    float root_core = 0.0f;              // root.z
    float interval_arcs = 0.0f;          // fx.y
    float attack_trace = 0.0f;           // onset_profile_tuning.z
    float onset_blooms = 0.0f;           // fx.z
    float noise_air = 0.0f;              // air.y
    float pulse_breathing = 0.0f;        // air.z
    float roughness_tremor = 0.0f;       // fx.x
    float sharpness_temperature = 0.0f;  // air.w
    float pitch_rays = 0.0f;             // fx.w

    friend bool operator==(const LayerValues&, const LayerValues&) = default;
};

}  // namespace corvanite
