#pragma once
// C++ references of the disk shader's helpers whose GLSL differs in meaning from their
// definition (remainders, rounding, clamping, edge cases), written from the definitions:
// the probe tests compare the GPU's results with these.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvanite::chroma2_reference {

// ((bin mod 144) + 144) mod 144 with a truncating remainder, as for a signed integer.
inline int wrap_fold_bin_i(int bin) { return ((bin % 144) + 144) % 144; }

// The ray wrap: d - round(d / 144) * 144 with halves rounded to even.
inline float wrap_to_nearest_turn(float d) { return d - std::nearbyint(d / 144.0f) * 144.0f; }

// A floating remainder with the sign of the dividend: a - b * trunc(a / b).
inline float trunc_mod(float a, float b) { return a - b * std::trunc(a / b); }

// smoothstep with the lower edge first; equal edges give a hard step at the edge.
inline float smoothstep_ordered(float e0, float e1, float x) {
    if (!(e1 > e0)) {
        return x < e0 ? 0.0f : 1.0f;
    }
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// A float count as a whole number: negatives and NaN give 0, fractions truncate, large
// values saturate at the largest float below 2^32.
inline std::uint32_t count_of(float x) {
    if (!(x > 0.0f)) {
        return 0;
    }
    return x >= 4294967040.0f ? 4294967040u : static_cast<std::uint32_t>(x);
}

// max(x, 0)^y, with 0 for a zero base.
inline float pow_nonneg(float x, float y) {
    const float b = std::max(x, 0.0f);
    return b > 0.0f ? std::pow(b, y) : 0.0f;
}

// atan2 with atan2(0, 0) = 0.
inline float atan2_total(float y, float x) { return std::atan2(y, x); }

inline float smootherstep01(float x) {
    const float t = std::clamp(x, 0.0f, 1.0f);
    return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
}

// The pixel's angle in turns, 0 at 12 o'clock, rising counter-clockwise.
inline float angle_turns(float px, float py) {
    const float a = (atan2_total(py, px) - 3.14159265359f / 2.0f) / 6.28318530718f + 1.0f;
    return a - std::floor(a);
}

// Linear RGB (0..1) to sRGB (0..1), and to an 8-bit sRGB value.
inline float srgb_float(float linear) {
    const float c = std::clamp(linear, 0.0f, 1.0f);
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}
inline int srgb_byte(float linear) { return static_cast<int>(std::lround(srgb_float(linear) * 255.0f)); }

// The background gradient at a disk radius, without air or pulse.
struct Rgb {
    float r, g, b;
};
inline Rgb background_gradient(float radius) {
    const float t = std::clamp(0.8f * radius, 0.0f, 1.0f);
    const float haze = std::exp(-2.5f * radius);
    return {0.008f + (0.020f - 0.008f) * t + 0.018f * haze, 0.010f + (0.022f - 0.010f) * t + 0.030f * haze,
            0.028f + (0.060f - 0.028f) * t + 0.055f * haze};
}

}  // namespace corvanite::chroma2_reference
