#pragma once
// What the Chroma 2 percept layers share within one frame: the frame's store and clock
// values they read, and the small numeric rules every layer follows.
//
// Each layer is a free function over its own state record (chroma2_layer_state.hpp), a
// `PerceptFrame` and its own output record (layer_outputs.hpp); the update calls them in
// their fixed order and then packs the outputs.

#include <array>
#include <cmath>
#include <cstdint>

#include "analysis/history/product_histories.hpp"
#include "scene/chroma_disk2/layer_outputs.hpp"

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
inline float noisier_ear(const NoiseAirOutput& air) {
    const float m = std::fmax(air.left, air.right);
    return std::isnan(m) ? air.left : m;
}

// The fastest modulation the frame rate can show, and where its fade starts.
struct RateLimit {
    float limit_hz = 0.0f;
    float fade_start_hz = 0.0f;
};

// 0.22 x fps within 2 ... 14 Hz, the fade from 72 % of it.
inline RateLimit rate_limit(float fps) {
    const float limit = clampf(0.22f * fps, 2.0f, 14.0f);
    return {limit, 0.72f * limit};
}

// The renderability fade of a modulation rate with a floor: 1 up to the fade start, 0 at
// the rate limit.
inline float rate_fade(const RateLimit& rate, float rate_hz, float floor_hz) {
    const float span = std::fmax(rate.limit_hz - rate.fade_start_hz, 0.001f);
    return 1.0f - clampf((std::fmax(rate_hz, floor_hz) - rate.fade_start_hz) / span, 0.0f, 1.0f);
}

}  // namespace corvanite
