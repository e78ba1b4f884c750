#pragma once
// What the Chroma 2 percept layers share within one frame: the frame's store and clock
// values they read, the results they hand to later layers and to the packing, and the
// small numeric rules every layer follows.
//
// Each layer is a free function over the scene's state, a `PerceptFrame` and the frame's
// `PerceptOutputs`; the update calls them in their fixed order and then packs the outputs.
// Nothing here allocates: the outputs are fixed arrays, built on the update's stack.

#include <array>
#include <cmath>
#include <cstdint>

#include "analysis/history/product_histories.hpp"
#include "scene/chroma_disk2/chroma2_diagnostics.hpp"
#include "scene/chroma_disk2/scene_uniforms.hpp"

namespace corvanite {

inline constexpr float kTwoPi = 6.28318530717958647692f;

// The frame's store and clock as the layers read them.
struct PerceptFrame {
    const ProductHistories* store = nullptr;  // never null while a layer runs
    bool live = true;                         // not frozen
    float dt = 0.0f;                          // s, 0 ... 1; 0 while frozen
    double now = 0.0;                         // the scene clock, s
    float fps = 60.0f;                        // at least 1
    bool two_ears = false;                    // right-ear values are read only when set
};

// Results of this frame's layers, for later layers, the packing and the diagnostics.
// Arrays hold their count of entries and zeros after them.
struct PerceptOutputs {
    // Onset scan (blooms and current trigger).
    float current_pulse_clarity = 0.0f;
    float current_sigma = 0.0f;
    float last_concentration = 0.0f;
    bool bloom_triggered = false;
    bool current_triggered = false;

    // Exposure, root, air, tremor.
    float folded_n5 = 0.0f;
    float exposure_target = 1.0f;
    float effective_gain = 0.0f;
    float fold_average_drive = 0.0f;
    RootCandidateReading root_candidate;
    float fusion_target = 0.0f;
    float presence_target = 0.0f;
    float noisiness_target = 0.0f;
    float noisiness_left = 0.0f;
    float noisiness_right = 0.0f;
    float roughness_total = 0.0f;
    float roughness_level_target = 0.0f;

    // Temperature and pulse.
    float temperature_target = 0.0f;
    float displayed_loudness = 0.0f;
    float displayed_sharpness = 0.0f;
    float pulse_clarity_raw = 0.0f;
    float pulse_rate_hz = 0.0f;
    float breathing_cosine = 1.0f;
    float twinkle_rate_hz = 0.0f;

    // Rate limit, braces.
    float rate_limit_hz = 13.2f;
    float fade_start_hz = 9.504f;
    float pulse_fade = 1.0f;
    float pulse_level = 0.0f;
    float twinkle_depth = 0.0f;
    std::uint32_t dyad_count = 0;
    std::array<UniformVec4, kDyadTrackSlots> dyads{};

    // Rays.
    std::uint32_t ray_count = 0;
    std::array<UniformVec4, kMaxRays> rays{};
    VibratoReading vibrato_reading;

    // Presented events.
    std::uint32_t bloom_count = 0;
    std::array<UniformVec4, kOnsetBloomSlots> onset_blooms{};
    std::array<UniformVec4, kOnsetBloomSlots> onset_bloom_traits{};
    std::array<UniformVec4, kOnsetProfileVecs> onset_profiles{};
    std::uint32_t trace_count = 0;
    std::array<UniformVec4, kAttackTraceSlots> attack_traces{};
    std::array<UniformVec4, kAttackTraceSlots * kGlintsPerTrace> attack_glints{};
};

// clamp that sends a NaN to the lower bound, so a broken input can never travel on.
inline float clampf(float x, float lo, float hi) { return std::fmin(std::fmax(x, lo), hi); }

// max(x, 0), with anything that is not finite counting 0.
inline float finite_nonneg(float x) { return std::isfinite(x) ? std::fmax(x, 0.0f) : 0.0f; }

// x^3 (x (6x - 15) + 10) of x clamped to 0 ... 1.
inline float smootherstep01(float x) {
    const float t = clampf(x, 0.0f, 1.0f);
    return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
}

// The helix position of a frequency: 144 bins per octave from 27.5 Hz, not clamped.
inline float helix_position_hz(float frequency_hz) { return 144.0f * std::log2(frequency_hz / 27.5f); }

// The per-frame step of a value smoothed with time constant `tau_s`: 1 - e^(-dt/tau)
// while live, 1 while frozen (a frozen frame shows the converged state at once).
inline float ease_factor(const PerceptFrame& frame, float tau_s) {
    return frame.live ? 1.0f - std::exp(-frame.dt / tau_s) : 1.0f;
}

inline void ease_toward(float& value, float target, float factor) {
    value = factor >= 1.0f ? target : value + (target - value) * factor;
}

// The larger of the two ears' noisiness, a NaN ignored; the left value when both are NaN.
// Without a right ear the right value is 0.
inline float noisier_ear(const PerceptOutputs& out) {
    const float m = std::fmax(out.noisiness_left, out.noisiness_right);
    return std::isnan(m) ? out.noisiness_left : m;
}

// The renderability fade of a modulation rate with a floor: 1 up to the fade start, 0 at
// the rate limit.
inline float rate_fade(const PerceptOutputs& out, float rate_hz, float floor_hz) {
    const float span = std::fmax(out.rate_limit_hz - out.fade_start_hz, 0.001f);
    return 1.0f - clampf((std::fmax(rate_hz, floor_hz) - out.fade_start_hz) / span, 0.0f, 1.0f);
}

}  // namespace corvanite
