/*
 * Each function turns one pixel's radius and angle in turns (`angle_t`) plus the scene uniforms
 * into one layer's contribution, and reads no state beyond its arguments. The background returns a
 * finished colour, the roughness skin returns added light plus a shade factor, the onset blooms
 * return additive light, and the braces and the current return a colour with separate coverage
 * amounts (alpha, anchor matte, outline, shadow) for the caller to blend. Event counts come from
 * lanes of `u.counts` through `count_of` and are capped at the sizes of the uniform arrays: 8
 * blooms, 16 dyads, 8 traces. Every layer returns zeros when its gain or count is zero.
 */
#pragma once
// The percept layers of the Chroma 2 picture in C++, written from their definitions: the
// background with the noise air, the roughness skin, the onset blooms, the interval braces
// and the melodic current. The disk reference composes them.
//
// The grain's hash is sin() of large arguments, which no two implementations round alike,
// so the background takes the grain value (the register-weighted sum of the three fields)
// as an argument; the tests recover it from the frame and check everything around it.

#include <algorithm>
#include <cmath>

#include "e2e/chroma_disk2_render/palette_reference.hpp"
#include "scene/chroma_disk2/scene_uniforms.hpp"

namespace corvanite::chroma2_reference {

// The air amplitude: 0 leaves the background plain.
inline float air_amplitude(const SceneUniforms& u) { return std::clamp(u.air.x, 0.0f, 1.0f) * u.air.y; }

// The register weights and their norm: the grain is (w.x 0.85 coarse + w.y middle + w.z 1.15
// fine) / norm, each field a cell value in [-0.5, 0.5).
struct GrainWeights {
    // With these defaults the grain is the middle field alone; `grain_weights` keeps them whenever
    // the band weights sum to almost nothing.
    float low = 0, middle = 1, high = 0, norm = 1;
    // The largest magnitude the grain can reach, since each field stays within half a unit; with
    // all three weights at 1/3 the norm is about 0.577 and the bound about 0.866.
    float bound() const { return 0.5f * (0.85f * low + middle + 1.15f * high) / norm; }
};
// Negative band weights count as zero, and the rest are scaled to sum to one; for bands (2, 1, 1)
// the weights are 0.5, 0.25 and 0.25 and the norm is sqrt(0.375), about 0.612.
inline GrainWeights grain_weights(const SceneUniforms& u) {
    const float l = std::max(u.air_bands.x, 0.0f), m = std::max(u.air_bands.y, 0.0f), h = std::max(u.air_bands.z, 0.0f);
    const float sum = l + m + h;
    GrainWeights w;
    if (sum > 0.0001f) {
        w.low = l / sum;
        w.middle = m / sum;
        w.high = h / sum;
    }
    // The floor keeps the division in the grain and in `bound()` defined.
    w.norm = std::max(std::sqrt(w.low * w.low + w.middle * w.middle + w.high * w.high), 0.0001f);
    return w;
}

// Starts from the radial gradient of the palette, adds the signed grain and a constant lift scaled
// by the air amplitude, and finally scales everything by the third air lane.
inline V3 background_color(const SceneUniforms& u, float radius, float grain) {
    const Rgb gradient = background_gradient(radius);
    V3 bg{gradient.r, gradient.g, gradient.b};
    const float a = air_amplitude(u);
    if (a > 0.0001f) {
        // Only one of the two tint factors leaves white at a time: a negative tilt warms the grain
        // and a positive tilt cools it; at tilt -0.5 the tint is (1.08, 1.00, 0.91).
        const float tilt = std::clamp(u.air_texture.x, -1.0f, 1.0f);
        const V3 tint = mix(kWhite, V3{1.16f, 1.00f, 0.82f}, std::max(-tilt, 0.0f)) *
                        mix(kWhite, V3{0.84f, 0.96f, 1.18f}, std::max(tilt, 0.0f));
        // The grain is signed, so the air brightens some pixels and darkens others around the
        // gradient.
        bg = bg + V3{0.050f, 0.055f, 0.070f} * tint * (grain * a);
        bg = bg + V3{0.014f, 0.018f, 0.026f} * a;
    }
    // This gain applies even when the air amplitude is zero, so a zero third lane is the only
    // value that leaves the gradient unchanged.
    return bg * (1 + 0.7f * u.air.z);
}

// `light` is colour to add and `shade` a darkening amount, at most 0.20; a default-constructed
// skin has no effect.
struct RoughnessSkin {
    V3 light;
    float shade = 0;
};

// The 144 profile bins are packed four to a uniform vector, so bin 150 wraps to bin 6 and reads
// lane 2 of vector 1; negative bin values count as zero.
inline float roughness_profile_bin(const SceneUniforms& u, int index) {
    const int i = index % 144;
    return std::max(uniform_lane(u.roughness_profile[std::size_t(i / 4)], std::size_t(i % 4)), 0.0f);
}

// Blends neighbouring bins with smootherstep, wrapping bin 143 onto bin 0; at angle 0.5 the
// position is exactly 72, so bin 72 alone is used.
inline float roughness_profile_at(const SceneUniforms& u, float angle_t) {
    const float position = fract(angle_t) * 144.0f;
    const int lower = int(std::floor(position)) % 144;
    const int upper = (lower + 1) % 144;
    return mixf(roughness_profile_bin(u, lower), roughness_profile_bin(u, upper), smootherstep01(fract(position)));
}

// Draws a rippled band just inside the rim: `inset` measures inward from the rim, the band begins
// `clearance` in and runs `width` further, and `s` runs from 0 at its outer edge to 1 at its inner
// edge. Bright ripple lobes and an echo near s = 0.84 become light, dark lobes become shade, and
// both scale with the effect amount, the local profile, the room the band has and the rim drive.
inline RoughnessSkin roughness_skin(const SceneUniforms& u, float res_x, float res_y, float radius, float angle_t,
                                    float rim_radius, V3 rim_color, float rim_drive) {
    const float amount = std::clamp(u.fx.x, 0.0f, 1.5f);
    if (amount <= 0.0001f) return {};
    // Two pixels in picture units: on a 1080-pixel short side this is about 0.00185, so the line
    // floor is about 0.00157.
    const float pixel_radius = 2.0f / std::max(std::min(res_x, res_y), 1.0f);
    const float line = std::max(0.85f * pixel_radius, std::min(0.0028f, 0.18f * std::max(u.geom.z, 0.002f)));
    const float inset = rim_radius - radius;
    // The band never starts closer to the rim than 0.018 or four line widths, whichever is larger.
    const float clearance = std::max(0.018f, 4 * line);
    if (inset <= clearance) return {};
    const float profile = roughness_profile_at(u, angle_t);
    // Profile values below 0.015 switch the skin off at that angle, and values above 0.10 let it
    // through fully.
    const float gate = smoothstep_ordered(0.015f, 0.10f, profile);
    const float local_shape = std::min(pow_nonneg(profile, 0.55f), 1.8f) * gate;
    const float local_amount = std::min(amount * local_shape, 1.5f);
    if (local_amount <= 0.0001f) return {};
    // The desired width grows with the square root of the local amount: 0.056 at the full 1.5,
    // 0.028 at 0.375.
    const float desired = 0.056f * std::sqrt(std::clamp(local_amount / 1.5f, 0.0f, 1.0f));
    // The band cannot reach past the inner radius in `u.geom.x`, less the clearance and two lines.
    const float available = std::max(rim_radius - u.geom.x - clearance - 2 * line, 0.0f);
    const float width = std::min(desired, available);
    // Fades the skin out as the band narrows: zero at three line widths or less, full at six or
    // more.
    const float room = smootherstep01((width - 3 * line) / std::max(3 * line, 0.0001f));
    if (room <= 0.0001f || inset >= clearance + width) return {};
    const float s = std::clamp((inset - clearance) / std::max(width, 0.0001f), 0.0f, 1.0f);
    // Fades the band in and out over the first and last tenth of its width so its edges are soft.
    const float envelope = smootherstep01(s / 0.10f) * smootherstep01((1 - s) / 0.10f);
    const float between = compact_bell(2 * s - 1);
    const float echo = std::exp(-sqf((s - 0.84f) / 0.075f)) * envelope;
    // The number of ripples across the band follows its width in units of 3.2 pixel radii, held
    // between 1.25 and 4.5 so narrow bands keep one visible ripple and wide ones do not turn to
    // noise.
    const float cycles = std::clamp(width / std::max(3.2f * pixel_radius, 0.0001f), 1.25f, 4.5f);
    // Shifts the ripple phase with the angle, so the rings wobble three and seven times around the
    // disk.
    const float offset = 0.38f * std::sin(3 * kTau * angle_t) + 0.16f * std::sin(7 * kTau * angle_t);
    const float wave = std::cos(kTau * cycles * s + offset);
    const float bright = sqf(std::max(wave, 0.0f)) * between;
    const float dark = sqf(std::max(-wave, 0.0f)) * between;
    const V3 pearl = mix(saturate_color(rim_color, 0.68f), V3{0.92f, 0.95f, 1.0f}, 0.50f);
    // No skin where the rim drive is zero, full skin from a drive of 0.12.
    const float presence = smootherstep01(std::clamp(rim_drive / 0.12f, 0.0f, 1.0f));
    const float gain = local_amount * room * presence;
    return {pearl * (gain * (0.32f * echo + 0.15f * bright)), std::clamp(0.20f * gain * dark, 0.0f, 0.20f)};
}

// `rgb` is a colour sum weighted by `w`; dividing by `w` recovers the mean colour.
struct ProfileCell {
    V3 rgb;
    float w = 0;
};
// Each event owns 144 consecutive cells, and the position is blended linearly between neighbouring
// cells with a wrap from 143 to 0.
inline ProfileCell onset_profile_at(const SceneUniforms& u, int event, float angle_t) {
    const float position = fract(angle_t + 1) * 144.0f;
    const int lower = int(std::floor(position)) % 144;
    const int upper = (lower + 1) % 144;
    const UniformVec4& a = u.onset_profiles[std::size_t(144 * event + lower)];
    const UniformVec4& b = u.onset_profiles[std::size_t(144 * event + upper)];
    const float f = fract(position);
    return {mix(V3{a.x, a.y, a.z}, V3{b.x, b.y, b.z}, f), mixf(a.w, b.w, f)};
}

// For each of up to eight blooms, lights a plume that starts at the rim and reaches outward by the
// bloom's first lane, with a ragged edge that varies with the angle. Its light is the sum of a
// flash at the rim, a fading plume and a wisp, coloured by the rim colour or the event's
// remembered profile colour and drifting toward a pearl tone further out. Blooms with zero second
// lane, the strength, are skipped.
inline V3 onset_blooms(const SceneUniforms& u, float radius, float angle_t, float rim_radius, V3 rim_color,
                       float horizontal) {
    const std::uint32_t n = count_of(u.counts.y);
    if (n == 0 || u.fx.z <= 0.0001f) return {};
    V3 total{};
    for (std::uint32_t i = 0; i < std::min(n, 8u); ++i) {
        const UniformVec4& bloom = u.onset_blooms[i];
        const UniformVec4& traits = u.onset_bloom_traits[i];
        if (bloom.y <= 0.0001f) continue;
        const float b = std::clamp(traits.x, 0.0f, 1.0f);
        const float f = smootherstep01(traits.y);
        const float bias = std::clamp(traits.z, -1.0f, 1.0f);
        const float age = std::clamp(bloom.z, 0.0f, 1.0f);
        const float reach = std::max(bloom.x, 0.001f);
        const float character_reach = reach * mixf(0.82f, 1.10f, b);
        const float rim_width = mixf(0.010f, 0.024f, smootherstep01(age)) * mixf(1.12f, 0.82f, b);
        // The bias lane and the horizontal argument stretch or shrink the reach by up to 28
        // percent.
        const float lateral = 1 + 0.28f * bias * std::clamp(horizontal, -1.0f, 1.0f);
        // A cheap radial cull before any trigonometry: pixels more than two rim widths inside the
        // rim, or past the longest possible reach, get nothing from this bloom.
        if (radius < rim_radius - 2 * rim_width || radius > rim_radius + character_reach * lateral) continue;
        const float outside = radius - rim_radius;
        const float phase = kTau * (angle_t + bloom.w);
        const float slow = std::sin(3 * phase + 4 * bloom.w);
        const float coarse = 0.5f + 0.5f * slow;
        const float carrier = 0.5f + 0.5f * std::sin(5 * phase + 1.10f * slow);
        // Three- and five-lobed patterns around the angle; the second traits lane moves the blend
        // from the coarse pattern toward the finer carrier.
        const float caustic = smootherstep01(mixf(coarse, carrier, 0.18f + 0.82f * f));
        // The reach at this angle, which lies between 58 and 100 percent of the full reach, so the
        // plume's outer edge follows the caustic.
        const float reach_here = character_reach * lateral * mixf(0.72f + 0.28f * coarse, 0.58f + 0.42f * caustic, f);
        if (outside > reach_here) continue;
        const float radial_t = std::clamp(outside / std::max(reach_here, 0.001f), 0.0f, 1.0f);
        // The plume rises from zero one rim width inside the rim to full one rim width outside it.
        const float gate = smoothstep_ordered(-rim_width, rim_width, outside);
        const float tail = 1 - radial_t;
        const float plume = mixf(tail * tail, tail * tail * tail, 0.55f * f) * gate;
        // The flash peaks at the rim and vanishes once the pixel is a full rim width away on
        // either side.
        const float flash = compact_bell(outside / rim_width);
        const float wisp_centre = mixf(0.32f, 0.22f, f) + 0.06f * slow;
        const float wisp = compact_bell((radial_t - wisp_centre) / mixf(0.30f, 0.20f, f)) * caustic;
        const float plume_floor = mixf(0.18f, 0.05f, f);
        const float light = flash * (0.55f + 0.45f * caustic) + plume * (plume_floor + (1 - plume_floor) * caustic) +
                            wisp * mixf(0.10f, 0.20f, f);
        const V3 pearl = mix(V3{0.92f, 0.61f, 0.43f}, V3{0.56f, 0.78f, 1.00f}, b);
        V3 inherited = rim_color;
        float profile_gain = 1;
        const float memory = std::clamp(u.onset_profile_tuning.x, 0.0f, 1.0f) * std::clamp(traits.w, 0.0f, 1.0f);
        // Pulls the colour toward the event's stored profile; dividing by the cell weight undoes
        // the weighting, and the response 2d / (1 + d) is 1 at d = 1 and about 0.67 at d = 0.5.
        // Where the profile holds little, the light is also cut, though never below 18 percent at
        // full memory.
        if (memory > 0.0001f) {
            const ProfileCell cell = onset_profile_at(u, int(i), angle_t);
            const float d = std::max(cell.w, 0.0f);
            const float response = 2 * d / (1 + d);
            const V3 retained = cell.rgb * (1.0f / std::max(d, 0.00001f));
            const float presence = smootherstep01(std::min(response, 1.0f));
            inherited = mix(inherited, retained, memory * presence);
            profile_gain = mixf(1, std::max(response, 0.18f), memory);
        }
        const float chroma = std::clamp(u.onset_profile_tuning.y, 0.0f, 1.0f);
        // With no chroma the pearl share grows outward, from 0.12 + 0.10 f at the rim to 0.64 +
        // 0.10 f at the plume's edge; at full chroma the colour stays the boosted inherited
        // colour.
        const float pearl_mix = (1 - chroma) * (0.12f + 0.52f * radial_t + 0.10f * f);
        const V3 colour = mix(saturate_color(inherited, 1.25f), pearl, pearl_mix);
        total = total + colour * (bloom.y * light * lateral * profile_gain);
    }
    return total * (u.fx.z * 0.90f);
}

// `color` is a coverage-weighted mean colour, `alpha` its coverage, and `anchor_matte` a separate,
// wider coverage around the arc endpoints.
struct ArcLayer {
    V3 color;
    float alpha = 0;
    float anchor_matte = 0;
};

// Distance between two turn values on a circle of one turn; 0.95 and 0.05 are 0.1 apart.
inline float wrapped_turn_distance(float a, float b) {
    const float d = std::abs(a - b);
    return std::min(d, 1 - d);
}

// Each of up to sixteen dyads draws an arc from the angle of bin `x` to that of bin `y` along the
// shorter way round, lifted above the rim into an arch, plus round anchors at both ends and a
// wider matte around them. Colours combine as a mean weighted by coverage times the dyad's third
// lane, and the summed weights set the final coverages through the first effect lane.
inline ArcLayer interval_braces(const SceneUniforms& u, float radius, float angle_t, float rim_radius) {
    ArcLayer layer;
    V3 colour_sum{};
    float colour_weight = 0, raw_anchor_weight = 0;
    const std::uint32_t n = count_of(u.counts.x);
    for (std::uint32_t i = 0; i < std::min(n, 16u); ++i) {
        const UniformVec4& dyad = u.dyads[i];
        if (dyad.z <= 0.0001f) continue;
        const float a0 = fract(dyad.x / 144.0f), a1 = fract(dyad.y / 144.0f);
        // `delta` is the shorter signed way from a0 to a1: from 0.1 to 0.8 it is -0.3. Near a half
        // turn the direction is forced positive so the arc does not flip sides between
        // neighbouring pixels.
        const float forward = fract(a1 - a0 + 1);
        float delta = forward <= 0.5f ? forward : forward - 1;
        if (std::abs(forward - 0.5f) < 0.015f) delta = 0.5f;
        const float span = std::abs(delta);
        if (span < 0.001f) continue;
        // Progress from a0 measured in the direction of `delta`, so `s` is 0 at a0 and 1 at a1;
        // with a0 = 0.1, delta = -0.3 and the pixel at 0.95, du is -0.15 and s is 0.5.
        const float du = delta >= 0 ? fract(angle_t - a0 + 1) : -fract(a0 - angle_t + 1);
        const float s = du / delta;
        const bool on_route = s >= 0 && s <= 1;
        const float tension = std::clamp(dyad.w, 0.0f, 1.0f);
        const float thickness = mixf(0.011f, 0.0045f, tension);
        // The rim circumference converts turns into radius units, so angular distances to the
        // endpoints can be compared with widths in radius units.
        const float tangent_scale = kTau * std::max(rim_radius, 0.05f);
        const float anchor_width = 1.45f * thickness;
        const float matte_width = 1.75f * anchor_width;
        const float e[2] = {wrapped_turn_distance(angle_t, a0), wrapped_turn_distance(angle_t, a1)};
        const float from_rim = std::abs(radius - rim_radius);
        bool near_anchor[2], near_matte[2];
        for (int k = 0; k < 2; ++k) {
            near_anchor[k] = from_rim < anchor_width && e[k] < anchor_width / tangent_scale;
            near_matte[k] = from_rim < matte_width && e[k] < matte_width / tangent_scale;
        }
        // Pixels off the route and away from both endpoints take nothing from this dyad.
        if (!on_route && !near_anchor[0] && !near_anchor[1] && !near_matte[0] && !near_matte[1]) continue;
        const V3 c0 = palette_at(dyad.x), c1 = palette_at(dyad.y);
        float core = 0;
        V3 core_colour{};
        if (on_route) {
            const float sc = std::clamp(s, 0.0f, 1.0f);
            // `arch` is 0 at both endpoints and 1 halfway, so the arc leaves the rim and returns
            // to it.
            const float arch = sqf(std::sin(kPi * sc));
            const float bulge = (0.012f + 0.10f * span) * mixf(1, 0.62f, tension);
            const float peak_lift = 0.45f * thickness + bulge;
            // Scales the lift down so the arch's peak stays at or below radius 0.985; with the rim
            // at 0.95 and a peak lift of 0.07 the scale is 0.5.
            const float lift_scale = std::min(1.0f, std::max(0.985f - rim_radius, 0.0f) / std::max(peak_lift, 0.0001f));
            const float arc_radius = rim_radius + (0.45f * thickness + bulge * arch) * lift_scale;
            // A Gaussian across the arc that falls to 1/e one thickness away from its centre line.
            core = std::exp(-sqf((radius - arc_radius) / thickness));
            core_colour = mix(c0, c1, sc);
        }
        float A = core;
        V3 P = core_colour * core;
        if (near_anchor[0] || near_anchor[1]) {
            const float r = (radius - rim_radius) / anchor_width;
            float alpha[2];
            for (int k = 0; k < 2; ++k) {
                const float t = e[k] * tangent_scale / anchor_width;
                const float anchor = near_anchor[k] ? sqf(std::max(1 - r * r - t * t, 0.0f)) : 0.0f;
                alpha[k] = std::clamp(0.85f * anchor, 0.0f, 1.0f);
            }
            // The two anchors combine like overlapping coverages, and their colour is the endpoint
            // colours weighted by each anchor's alpha.
            const float anchor_alpha = 1 - (1 - alpha[0]) * (1 - alpha[1]);
            const float sum = alpha[0] + alpha[1];
            const V3 anchor_colour = sum > 0 ? (c0 * alpha[0] + c1 * alpha[1]) * (1.0f / std::max(sum, 0.000001f)) : V3{};
            // `P` is premultiplied by `A`: the anchors are laid over the arc core with their
            // colour at 75 percent.
            P = anchor_colour * (0.75f * anchor_alpha) + P * (1 - anchor_alpha);
            A = anchor_alpha + A * (1 - anchor_alpha);
        }
        float matte_alpha = 0;
        if (near_matte[0] || near_matte[1]) {
            const float r = (radius - rim_radius) / matte_width;
            float matte[2];
            for (int k = 0; k < 2; ++k) {
                const float t = e[k] * tangent_scale / matte_width;
                matte[k] = near_matte[k] ? sqf(std::max(1 - r * r - t * t, 0.0f)) : 0.0f;
            }
            matte_alpha = 1 - (1 - matte[0]) * (1 - matte[1]);
        }
        const float weight = std::max(dyad.z, 0.0f);
        // The matte accumulates for every dyad near an endpoint, whether or not its arc or anchors
        // cover the pixel.
        raw_anchor_weight += matte_alpha * weight;
        if (A > 0.000001f) {
            // Dividing by `A` unpremultiplies, and the weight `A * weight` then brings coverage
            // back, so each dyad adds `P * weight` to the mean.
            colour_sum = colour_sum + P * (1.0f / A) * (A * weight);
            colour_weight += A * weight;
        }
    }
    const float g = std::max(u.fx.y, 0.0f);
    // The matte grows with the square of the gain: at gain 1 a raw weight of 0.2 gives 1 -
    // exp(-1), about 0.63.
    layer.anchor_matte = 1 - std::exp(-5 * g * g * raw_anchor_weight);
    if (colour_weight > 0.000001f) {
        layer.color = colour_sum * (1.0f / colour_weight);
        layer.alpha = 1 - std::exp(-g * colour_weight);
    }
    return layer;
}

// `color` is the weighted mean colour of the current, and `alpha`, `outline` and `shadow` are
// coverages built from the body, aura and shadow depths.
struct TraceLayer {
    V3 color;
    float alpha = 0, outline = 0, shadow = 0;
};

inline float signed_wrapped_turn_delta(float from_turn, float to_turn) {
    const float forward = fract(to_turn - from_turn + 1);
    if (std::abs(forward - 0.5f) < 0.0001f) return 0.5f;
    return forward <= 0.5f ? forward : forward - 1;
}

// Joins each trace to the one before it: the route runs from the previous trace's glint 0 (index 3
// (i - 1)) to this trace's glint 0, using their positions, their third lanes as strengths and
// their fourth lanes as helix positions. Space is unrolled around the disk, with x along the
// circumference at the mean radius and y along the radius, so the route is a straight segment
// there. Along the route's last stretch it lays a ribbon with two woven strands, an aura and a
// shadow, and at the route's end a leaf-shaped head; all of it is scaled by the evidence,
// recurrence and time envelope of the pair.
inline TraceLayer melodic_current(const SceneUniforms& u, float radius, float angle_t, float disk_mask,
                                  V3 disk_color) {
    TraceLayer layer;
    const float g = std::max(u.onset_profile_tuning.z, 0.0f);
    const std::uint32_t n = count_of(u.counts.w);
    if (n == 0 || g <= 0.0001f || disk_mask <= 0.0001f) return layer;
    const UniformVec4 &shape = u.current_shape, &form = u.current_form, &motion = u.current_motion,
                      &color = u.current_color, &material = u.current_material;
    V3 colour_sum{};
    float colour_depth = 0, body_depth = 0, aura_depth = 0, shadow_depth = 0;
    for (std::uint32_t i = 0; i < std::min(n, 8u); ++i) {
        const UniformVec4& trace = u.attack_traces[i];
        const UniformVec4& c = u.attack_glints[3 * i];
        const float o = std::max(trace.x, 0.0f);
        if (o <= 0.0001f || std::max(c.z, 0.0f) <= 0.0001f) continue;
        const V3 K = palette_at(c.w);
        // The first trace has no predecessor, and a negative third or fourth lane skips the trace.
        if (i == 0 || trace.z < 0 || trace.w < 0) continue;
        const UniformVec4& P = u.attack_traces[i - 1];
        const UniformVec4& q = u.attack_glints[3 * (i - 1)];
        if (!(P.x > 0.0001f && q.z > 0.0001f)) continue;
        const float start = fract(q.w / 144.0f), end = fract(c.w / 144.0f);
        const float turn_delta = signed_wrapped_turn_delta(start, end);
        const float start_radius = length2(q.x, q.y), end_radius = length2(c.x, c.y);
        const float mean_radius = std::max((start_radius + end_radius) / 2, 0.05f);
        // The route vector in unrolled space: a tenth of a turn at mean radius 0.5 gives vx of
        // about 0.314.
        const float vx = kTau * mean_radius * turn_delta, vy = end_radius - start_radius;
        const float len = length2(vx, vy);
        if (len <= 0.0001f) continue;
        // Time in units of the first motion lane; the envelope rises over the second lane and
        // fades out over the fourth once the third has passed.
        const float phi = trace.w / std::max(motion.x, 0.0001f);
        const float attack = smootherstep01(phi / std::max(motion.y, 0.0001f));
        const float fade = 1 - smootherstep01((phi - motion.z) / std::max(motion.w, 0.0001f));
        const float envelope = attack * fade;
        if (envelope <= 0.0001f) continue;
        // Only the last part of the route is drawn, at most 55 percent of it: with shape.x = 0.1
        // and a route of length 0.314, the tail starts at s of about 0.68.
        const float tail_fraction = std::min(0.55f, shape.x / len);
        const float tail_start = 1 - tail_fraction;
        const float qx = kTau * mean_radius * signed_wrapped_turn_delta(start, angle_t), qy = radius - start_radius;
        const float projection = (qx * vx + qy * vy) / (len * len);
        // Projects the pixel onto the route and clamps to the tail, so pixels before the tail are
        // measured from the tail's first point.
        const float s = std::clamp(projection, tail_start, 1.0f);
        const float route_turn = start + turn_delta * s;
        const float route_radius = mixf(start_radius, end_radius, s);
        // The offset from the nearest route point, recomputed at that point's own radius and
        // angle, then split into sideways and along-route parts.
        const float ox = kTau * route_radius * signed_wrapped_turn_delta(route_turn, angle_t), oy = radius - route_radius;
        const float dx = vx / len, dy = vy / len;
        const float nx = -dy, ny = dx;
        const float lateral = ox * nx + oy * ny;
        const float longitudinal = ox * dx + oy * dy;
        const float distance = length2(ox, oy);
        const float tail_t = std::clamp((s - tail_start) / std::max(tail_fraction, 0.0001f), 0.0f, 1.0f);
        const float tail_shape = smootherstep01(tail_t);
        // The strands sit on either side of the route line, offset by a sine that drifts with
        // time; the offset is zero where the tail begins.
        const float weave_phase = kTau * (form.z * s - 0.30f * form.w * phi + fract(c.w / 144.0f));
        const float weave_offset = 0.011f * form.y * std::sin(weave_phase) * tail_shape;
        const float strand_width = std::max(0.0085f * shape.y, 0.0001f);
        const float strand_a = compact_bell(length2(lateral - weave_offset, longitudinal) / strand_width);
        const float strand_b = compact_bell(length2(lateral + weave_offset, longitudinal) / strand_width);
        const float body = compact_bell(distance / std::max(0.0190f * shape.y, 0.0001f));
        const float aura = compact_bell(distance / std::max(0.0520f * shape.z, 0.0001f));
        const float ribbon_shadow =
            compact_bell(length2(lateral + 0.032f * shape.z, longitudinal) / std::max(0.040f * shape.z, 0.0001f));
        // Head coordinates relative to the route's end, so `along` is positive past the end point.
        const float hx = qx - vx, hy = qy - vy;
        const float along = hx * dx + hy * dy;
        const float across = hx * nx + hy * ny;
        const float L = shape.w;
        const float W = L * mixf(0.55f, 1.45f, form.x);
        const float head_long = compact_bell((along + 0.012f * L) / std::max(0.060f * L, 0.0001f));
        const float half_width = mixf(0.010f, 0.034f, head_long) * W;
        const float leaf = head_long * compact_bell(across / std::max(half_width, 0.0001f));
        const float spine = compact_bell((along + 0.008f * L) / std::max(0.067f * L, 0.0001f)) *
                            compact_bell(across / std::max(0.0080f * W, 0.0001f));
        const float head_aura = compact_bell((along + 0.010f * L) / std::max(0.085f * L, 0.0001f)) *
                                compact_bell(across / std::max(0.058f * W * shape.z, 0.0001f));
        const float head_shadow = compact_bell((along + 0.010f * L) / std::max(0.078f * L, 0.0001f)) *
                                  compact_bell((across + 0.044f * W * shape.z) / std::max(0.043f * W * shape.z, 0.0001f));
        // The product of both traces' and both glints' strengths; as the fourth material lane goes
        // from 0 to 1 the exponent falls from 1 to 0.25, lifting weak evidence.
        const float evidence = pow_nonneg(P.x * o * q.z * c.z, mixf(1, 0.25f, material.w));
        const float recurrence_floor = std::clamp(1 - 0.35f * material.z, 0.25f, 1.0f);
        // A third trace lane of 0 gives the floor, 1 gives full weight.
        const float recurrence = mixf(recurrence_floor, 1, std::sqrt(std::clamp(trace.z, 0.0f, 1.0f)));
        const float w = evidence * recurrence * envelope * disk_mask;

        const float sweep = color.z;
        // With a sweep of 0 both colours are that of this glint's position; with 1 the route runs
        // from the previous glint's colour to this one's.
        const V3 previous = palette_at(mixf(c.w, q.w, sweep));
        const V3 route_base = palette_at(mixf(c.w, mixf(q.w, c.w, s), sweep));
        const V3 route_colour = saturate_color(route_base, 1 + 0.24f * color.y);
        const V3 strand_a_colour = saturate_color(mix(previous, route_base, s), 1 + 0.28f * color.y);
        const V3 strand_b_colour = saturate_color(mix(route_base, K, s), 1 + 0.28f * color.y);
        const V3 woven_route = mix(mix(disk_color, route_colour, 0.78f * color.x), kWhite, 0.04f * color.w);
        const V3 woven_a = mix(mix(disk_color, strand_a_colour, 0.84f * color.x), kWhite, 0.10f * color.w);
        const V3 woven_b = mix(mix(disk_color, strand_b_colour, 0.84f * color.x), kWhite, 0.10f * color.w);
        const V3 head_base = saturate_color(mix(disk_color, K, color.x), 1 + 0.30f * color.y * color.x);
        const V3 head_colour = mix(head_base, kWhite, 0.26f * color.w);
        const V3 head_highlight = mix(head_base, kWhite, 0.42f * color.w);

        // The tail starts at a tenth of its weight and reaches full weight at the route's end.
        const float taper = mixf(0.10f, 1, tail_shape);
        const float ribbon_w = w * body * taper * 0.34f;
        const float strand_a_w = w * strand_a * taper * 0.72f;
        const float strand_b_w = w * strand_b * taper * 0.72f;
        const float leaf_w = w * leaf * 1.14f;
        const float spine_w = w * spine * 0.28f;
        const float aura_w = material.x * w * (aura * std::sqrt(tail_shape) * 0.72f + head_aura * 1.05f);
        // A quarter of the aura enters the colour mean but not the body coverage.
        const float coloured_aura = 0.24f * aura_w;
        colour_sum = colour_sum + woven_route * (ribbon_w + coloured_aura) + woven_a * strand_a_w +
                     woven_b * strand_b_w + head_colour * leaf_w + head_highlight * spine_w;
        colour_depth += ribbon_w + strand_a_w + strand_b_w + leaf_w + spine_w + coloured_aura;
        body_depth += ribbon_w + strand_a_w + strand_b_w + leaf_w + spine_w;
        aura_depth += aura_w;
        shadow_depth += material.y * w * (ribbon_shadow * std::sqrt(tail_shape) * 0.42f + head_shadow * 0.60f);
    }
    // The colour stays black when nothing covers the pixel.
    if (colour_depth > 0.000001f) layer.color = clamp01(colour_sum * (1.0f / colour_depth));
    layer.alpha = 1 - std::exp(-3.60f * g * body_depth);
    layer.outline = 1 - std::exp(-2.45f * g * aura_depth);
    layer.shadow = 1 - std::exp(-1.35f * g * shadow_depth);
    return layer;
}

}  // namespace corvanite::chroma2_reference
