#pragma once
// What the Chroma 2 update measured in its last frame, for the diagnostics grids. Rewritten
// in full every frame; all zero at construction and reset.

#include <array>
#include <cstdint>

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

struct BloomTraits {
    float flux_brightness = 0.0f;
    float participation_density = 0.0f;
    float lr_bias = 0.0f;
};

struct BraceReading {
    float brightness = 0.0f;
    float tension = 0.0f;
    float beat_hz = 0.0f;
};

struct VibratoReading {
    float rate_hz = 0.0f;
    float depth_cents = 0.0f;
    float confidence = 0.0f;
};

// The fields in the order of the diagnostics grids' sources.
struct PerceptDiagnostics {
    HelixDiagnostics helix;
    std::uint64_t brace_count = 0;
    std::uint64_t bloom_count = 0;
    std::uint64_t trace_count = 0;
    std::uint64_t ray_count = 0;
    float folded_n5 = 0.0f;
    float exposure_target = 0.0f;
    float exposure = 0.0f;
    float effective_gain = 0.0f;
    float noisiness_target = 0.0f;
    float air_noisiness = 0.0f;
    float air_final = 0.0f;
    float air_register_low = 0.0f;
    float air_register_mid = 0.0f;
    float air_register_high = 0.0f;
    float air_register_tilt = 0.0f;
    float twinkle_rate_hz = 0.0f;
    float twinkle_depth = 0.0f;
    RootCandidateReading root_candidate;
    float fusion_target = 0.0f;
    float root_fusion = 0.0f;
    float presence_target = 0.0f;
    float root_presence = 0.0f;
    float root_final = 0.0f;
    float onset_value = 0.0f;
    float onset_mean = 0.0f;
    float onset_std = 0.0f;
    float bloom_threshold = 0.0f;
    BloomTraits newest_bloom_traits;
    float current_threshold = 0.0f;
    float current_sigma = 0.0f;
    float current_pulse_clarity = 0.0f;
    float last_concentration = 0.0f;
    float current_final = 0.0f;
    float pulse_clarity_raw = 0.0f;
    float pulse_clarity_level = 0.0f;
    float pulse_rate_hz = 0.0f;
    float pulse_fade = 0.0f;
    float pulse_final = 0.0f;
    float roughness_total = 0.0f;
    float roughness_level_target = 0.0f;
    float roughness_level = 0.0f;
    float tremor_final = 0.0f;
    float displayed_sharpness = 0.0f;
    float displayed_loudness = 0.0f;
    float temperature_target = 0.0f;
    float temperature_shift = 0.0f;
    float temperature_final = 0.0f;
    BraceReading dominant_brace;
    float brace_final = 0.0f;
    float bloom_final = 0.0f;
    VibratoReading vibrato_reading;
    float vibrato_fade = 0.0f;
    float ray_final = 0.0f;
    bool bloom_triggered = false;
    bool current_triggered = false;
};

}  // namespace corvanite
