/*
 * Gives the references a small RGB value type with componentwise arithmetic and unclamped
 * blending, scalar easing helpers, and the palette that maps an absolute helix position through a
 * smootherstep ramp onto six spectral colour stops. `saturate_color` scales a colour's distance
 * from its luma, and `catmull_rom_1d` interpolates between four samples.
 */
#pragma once
// Colour arithmetic and the palette of the Chroma 2 picture in C++, written from their
// definitions, shared by the disk and layer references.

#include <algorithm>
#include <array>
#include <cmath>

#include "e2e/chroma_disk2_render/shader_reference.hpp"

namespace corvanite::chroma2_reference {

struct V3 {
    float r = 0, g = 0, b = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline V3 operator-(V3 a, V3 b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline V3 operator*(V3 a, float s) { return {a.r * s, a.g * s, a.b * s}; }
inline V3 operator*(V3 a, V3 b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
// `t` is not clamped, so values outside 0 to 1 extrapolate.
inline V3 mix(V3 a, V3 b, float t) { return a + (b - a) * t; }
inline V3 clamp01(V3 c) {
    return {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f)};
}
inline constexpr V3 kWhite{1, 1, 1};
inline float mixf(float a, float b, float t) { return a + (b - a) * t; }
inline float sqf(float x) { return x * x; }
inline float fract(float x) { return x - std::floor(x); }
// 1 at zero, falling to 0 at plus or minus one and staying there; at 0.5 it is 0.5625.
inline float compact_bell(float x) { return sqf(std::max(1.0f - x * x, 0.0f)); }
inline float length2(float x, float y) { return std::sqrt(x * x + y * y); }
inline constexpr float kTau = 6.28318530718f;
inline constexpr float kPi = 3.14159265359f;

// Positions up to one fold (144 bins) take the first stop, positions from 1152 take the last, and
// the 1008 bins between ease across; bin 648 maps to 0.5.
inline float unfolded_palette_t(float abs_bin) {
    if (abs_bin <= 144.0f) return 0.0f;
    if (abs_bin >= 1152.0f) return 1.0f;
    return smootherstep01((abs_bin - 144.0f) / 1008.0f);
}

inline V3 spectral_palette(float t) {
    const std::array<V3, 6> stops = {V3{0.98f, 0.24f, 0.16f}, V3{1.00f, 0.59f, 0.12f}, V3{0.96f, 0.87f, 0.26f},
                                     V3{0.22f, 0.83f, 0.56f}, V3{0.12f, 0.63f, 0.97f}, V3{0.58f, 0.31f, 0.95f}};
    const float x = std::clamp(t, 0.0f, 1.0f);
    // Five equal segments between the six stops: t = 0.5 lies halfway between stops 2 and 3, and t
    // = 1 reaches the last stop exactly.
    const int segment = x < 0.2f ? 0 : x < 0.4f ? 1 : x < 0.6f ? 2 : x < 0.8f ? 3 : 4;
    return mix(stops[segment], stops[segment + 1], (x - 0.2f * float(segment)) / 0.2f);
}

// The colour of an absolute helix position (bins).
inline V3 palette_at(float abs_bin) { return spectral_palette(unfolded_palette_t(abs_bin)); }

inline V3 saturate_color(V3 c, float s) {
    // Rec. 709 luma weights; a factor above 1 pushes colours away from grey and can leave the 0 to
    // 1 range.
    const float luma = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
    return V3{luma, luma, luma} + (c - V3{luma, luma, luma}) * s;
}

// Gives p1 at t = 0 and p2 at t = 1; t outside that range is clamped.
inline float catmull_rom_1d(float p0, float p1, float p2, float p3, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return 0.5f * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t + (3 * p1 - p0 - 3 * p2 + p3) * t * t * t);
}

}  // namespace corvanite::chroma2_reference
