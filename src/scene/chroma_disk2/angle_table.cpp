/*
 * Works out per-frame tables on the CPU from the helix values and the scene uniforms. They are a
 * wrapped cubic through the octave-folded spectrum with per-octave exponent terms, per-dyad brace
 * rows with a bitmask of the fold bins each brace may touch, onset-bloom rows with their reach,
 * and current rows with polar bounding boxes. fill_angle_table runs the four fillers in order, and
 * each writes its own fields of AngleTable. event_reach is shared: its x, y and z come from the
 * braces and its w from the currents. A bloom or current slot that draws nothing gets -1 as its y
 * lane.
 */
#include "scene/chroma_disk2/angle_table.hpp"

#include <algorithm>
#include <cmath>

#include "scene/chroma_disk2/onset_blooms.hpp"
#include "scene/chroma_disk2/percept_frame.hpp"

namespace corvanite {

namespace {

constexpr float kTau = 6.28318530718f;
// Helix length: one fold bin per pitch position in each octave.
constexpr std::size_t kTotalBins = kFoldBins * kHelixOctaves;
// log2(e), because e^x = 2^(x · log2 e); the octave terms are stored in this base-2 form.
constexpr float kLog2E = 1.44269504089f;
// Turns added around every footprint: the shader's own rounding of the same angles.
constexpr float kTurnMargin = 0.002f;

// Always in [0, 1) for finite x; for example fract(-0.25) = 0.75.
float fract(float x) { return x - std::floor(x); }
float mixf(float a, float b, float t) { return a + (b - a) * t; }
float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
// max(x, lo) that also turns a NaN into lo.
float at_least(float x, float lo) { return x > lo ? x : lo; }

// A count lane read as the shader reads it (a NaN or negative count is 0).
std::size_t count_of(float lane, std::size_t slots) {
    // The negated test also catches NaN, not only 0 and negative lanes.
    if (!(lane > 0.0f)) {
        return 0;
    }
    // Capping at 1e9 before the cast keeps the float-to-integer conversion in range for huge or
    // infinite lanes. A lane of 3.7 with 8 slots gives 3.
    return std::min(static_cast<std::size_t>(std::min(lane, 1.0e9f)), slots);
}

UniformVec4 palette_of(float position) {
    const std::array<float, 3> c = register_palette_at(position);
    return {c[0], c[1], c[2], 0.0f};
}

// The shader's saturate_color: the colour pushed away from its luma by `s`.
UniformVec4 saturated(const UniformVec4& c, float s) {
    // Luma uses the Rec. 709 weights. With s = 1 the colour is unchanged, and with s = 0 it
    // becomes grey; alpha passes through.
    const float luma = 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z;
    return {luma + (c.x - luma) * s, luma + (c.y - luma) * s, luma + (c.z - luma) * s, c.w};
}

UniformVec4 scaled(const UniformVec4& c, float k) { return {c.x * k, c.y * k, c.z * k, c.w * k}; }

// 1 / max(width, 0.0001), the shader's guard on a width it divides by.
float inverse_width(float width) { return 1.0f / at_least(width, 0.0001f); }

// True when the circular turn interval [start, start + length] meets fold bin `bin`.
bool meets_bin(float start, float length, std::size_t bin) {
    const float bin_turns = 1.0f / float(kFoldBins);
    // d is how far forward, in turns, the bin's start lies from `start`, always in [0, 1). The bin
    // meets the interval when its start falls within the length, or when its end wraps past
    // `start`. For example, with start 0.98 and length 0.05, bin 0 gives d = 0.02 ≤ 0.052, so it
    // meets.
    const float d = fract(float(bin) * bin_turns - start + 1.0f);
    return d <= length + kTurnMargin || d + bin_turns >= 1.0f - kTurnMargin;
}

void fill_fold(std::span<const float> values, float gain, AngleTable& table) {
    // A short helix reads as zero beyond its end.
    const auto helix = [values](std::size_t k) { return k < values.size() ? values[k] : 0.0f; };
    std::array<float, kFoldBins> fold{};
    std::array<float, kFoldBins> fold_drive{};
    for (std::size_t b = 0; b < kFoldBins; ++b) {
        float sum = 0.0f;
        for (std::size_t o = 0; o < kHelixOctaves; ++o) {
            // The same pitch position is summed across all octaves into one fold value.
            sum += helix(std::min(kFoldBins * o + b, kTotalBins - 1));
        }
        fold[b] = sum;
        // This is the same saturating map as the scene's fold drive, here per bin; gain is already
        // non-negative.
        fold_drive[b] = 1.0f - std::exp(-std::max(sum, 0.0f) * gain);
    }
    for (std::size_t b = 0; b < kFoldBins; ++b) {
        const std::size_t bm1 = (b + kFoldBins - 1) % kFoldBins;
        const std::size_t b1 = (b + 1) % kFoldBins;
        const std::size_t b2 = (b + 2) % kFoldBins;
        const float p0 = fold[bm1], p1 = fold[b], p2 = fold[b1], p3 = fold[b2];
        // These are Catmull-Rom coefficients for the segment from bin b to b+1, wrapping
        // neighbours b-1 and b+2 round the circle. The value p1 + c1 t + c2 t² + c3 t³ gives p1 at
        // t = 0 and, once the terms are summed, exactly p2 at t = 1.
        table.fold_curve[b] = {p1, 0.5f * (p2 - p0), 0.5f * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3),
                               0.5f * (3.0f * p1 - p0 - 3.0f * p2 + p3)};

        // Each bin owns kOctaveTermVecs vec4s. Vecs 0-1 hold the leads and vecs 2-3 the slopes,
        // one lane per octave, so octave 5 lands in terms[1].y and terms[3].y. Vec 4 holds the
        // smoothed drives.
        UniformVec4* terms = &table.octave_terms[kOctaveTermVecs * b];
        for (std::size_t o = 0; o + 1 < kHelixOctaves; ++o) {
            const std::size_t lower = std::min(kFoldBins * o + b, kTotalBins - 1);
            const std::size_t upper = std::min(lower + 1, kTotalBins - 1);
            const float lead = -gain * helix(lower) * kLog2E;
            // Because both are scaled by -gain · log2 e, 2^(lead + slope · t) equals e^(-gain · v)
            // for v running linearly from this bin to the next helix bin.
            const float slope = -gain * (helix(upper) - helix(lower)) * kLog2E;
            uniform_lane(terms[o / 4], o % 4) = lead;
            uniform_lane(terms[2 + o / 4], o % 4) = slope;
        }
        // x is the mean drive of bins b-1, b and b+1, and y the mean of b, b+1 and b+2. They are
        // three-bin averages centred on the segment's two ends, wrapped.
        terms[4] = {(fold_drive[bm1] + fold_drive[b] + fold_drive[b1]) / 3.0f,
                    (fold_drive[b] + fold_drive[b1] + fold_drive[b2]) / 3.0f, 0.0f, 0.0f};
    }
}

void fill_braces(const SceneUniforms& u, AngleTable& table) {
    std::array<std::uint32_t, kFoldBins> bits{};
    float inside = 0.0f;
    float outside = 0.0f;
    float live = 0.0f;
    const std::size_t count = count_of(u.counts.x, kDyadTrackSlots);
    // The least rim radius: the rim never falls below the base radius or 0.96.
    const float rim_least = std::min(std::max(u.geom.y, u.geom.x + 0.02f), 0.96f);
    // This is the circumference at the least rim radius, with the radius floored at 0.05. Dividing
    // a width in disk units by it gives turns.
    const float tangent_least = kTau * at_least(rim_least, 0.05f);
    for (std::size_t i = 0; i < count; ++i) {
        const UniformVec4& dyad = u.dyads[i];
        // A silent dyad gets no row written here and sets no bit.
        if (dyad.z <= 0.0001f) {
            continue;
        }
        const float a0 = fract(dyad.x / 144.0f);
        const float a1 = fract(dyad.y / 144.0f);
        // delta is the shorter signed turn from a0 to a1. Near a half turn the direction is
        // pinned: forward 0.51 would give -0.49 but becomes +0.5.
        const float forward = fract(a1 - a0 + 1.0f);
        float delta = forward <= 0.5f ? forward : forward - 1.0f;
        if (std::abs(forward - 0.5f) < 0.015f) {
            delta = 0.5f;
        }
        const float span = std::abs(delta);
        // A vanishing arc is skipped before row 0 stores 1 / delta.
        if (span < 0.001f) {
            continue;
        }
        const float tension = clamp01(dyad.w);
        const float thickness = mixf(0.011f, 0.0045f, tension);
        // Tension 0 to 1 thins the brace from 0.011 to 0.0045 and scales the bulge by 1 down to
        // 0.62. With span 0.25 and tension 0, the bulge is 0.012 + 0.025 = 0.037.
        const float bulge = (0.012f + 0.10f * span) * mixf(1.0f, 0.62f, tension);
        live += 1.0f;
        const float anchor_width = 1.45f * thickness;
        const float matte_width = 1.75f * anchor_width;
        // Each dyad slot owns kBraceVecs vec4s. Reciprocals of the widths are stored here once
        // instead of being divided per pixel.
        UniformVec4* row = &table.braces[kBraceVecs * i];
        row[0] = {a0, a1, 1.0f / delta, 0.45f * thickness};
        row[1] = {1.0f / thickness, bulge, std::max(dyad.z, 0.0f), 1.0f / std::max(0.45f * thickness + bulge, 0.0001f)};
        row[2] = palette_of(dyad.x);
        row[2].w = 1.0f / anchor_width;
        row[3] = palette_of(dyad.y);
        row[3].w = 1.0f / matte_width;

        // Beyond five thicknesses from its arc a brace's core is below e^-25.
        inside = std::max(inside, std::max(matte_width, 5.0f * thickness));
        // inside and outside keep the largest inward and outward reach over all live braces.
        outside = std::max(outside, 0.45f * thickness + bulge + 5.0f * thickness);
        const float footprint = matte_width / tangent_least;
        // The interval always runs forward. For a negative delta, fract(a0 - span + 1) is a1
        // wrapped, so the route starts at a1.
        const float route_start = delta >= 0.0f ? a0 : fract(a0 - span + 1.0f);
        for (std::size_t b = 0; b < kFoldBins; ++b) {
            // A bin is marked when it meets the arc itself or the matte footprint around either
            // anchor.
            if (meets_bin(route_start, span, b) || meets_bin(a0 - footprint, 2.0f * footprint, b) ||
                meets_bin(a1 - footprint, 2.0f * footprint, b)) {
                bits[b] |= 1u << i;
            }
        }
    }
    for (std::size_t b = 0; b < kFoldBins; ++b) {
        // The mask is stored as a float, which holds it exactly only while no bit at 24 or above
        // is set.
        uniform_lane(table.brace_bits[b / 4], b % 4) = float(bits[b]);
    }
    // Each reach is widened by 0.1% plus a small constant.
    table.event_reach.x = inside * 1.001f + 0.0001f;
    table.event_reach.y = outside * 1.001f + 0.0001f;
    table.event_reach.z = live;
}

void fill_blooms(const SceneUniforms& u, AngleTable& table) {
    // When fx.z is not above 0.0001, every bloom slot is treated as inactive.
    const std::size_t count = u.fx.z <= 0.0001f ? 0 : count_of(u.counts.y, kOnsetBloomSlots);
    for (std::size_t i = 0; i < kOnsetBloomSlots; ++i) {
        const UniformVec4& bloom = u.onset_blooms[i];
        const UniformVec4& traits = u.onset_bloom_traits[i];
        if (i >= count || bloom.y <= 0.0001f) {
            // An inactive slot gets a y reach of -1, and its bloom rows are not written.
            table.bloom_reach[i] = {0.0f, -1.0f, 0.0f, 0.0f};
            continue;
        }
        const float b = clamp01(traits.x);
        const float character_reach = at_least(bloom.x, 0.001f) * mixf(0.82f, 1.10f, b);
        // For example, bloom.z = 1 and b = 0 give 0.024 · 1.12 = 0.02688.
        const float rim_width = mixf(0.010f, 0.024f, smootherstep01(clamp01(bloom.z))) * mixf(1.12f, 0.82f, b);
        const float stereo_bias = std::clamp(traits.z, -1.0f, 1.0f);
        // The stereo bias widens the extent by up to 28%.
        const float lateral_most = 1.0f + 0.28f * std::abs(stereo_bias);
        table.bloom_reach[i] = {2.0f * rim_width * 1.001f + 0.0001f,
                                character_reach * lateral_most * 1.001f + 0.0001f, 0.0f, 0.0f};

        const float f = smootherstep01(traits.y);
        const float memory = clamp01(u.onset_profile_tuning.x) * clamp01(traits.w);
        const float inheritance = clamp01(u.onset_profile_tuning.y);
        UniformVec4* row = &table.blooms[kBloomVecs * i];
        row[0] = {character_reach, rim_width, 1.0f / rim_width, 0.28f * stereo_bias};
        row[1] = {f, 0.18f + 0.82f * f, mixf(0.32f, 0.22f, f), 1.0f / mixf(0.30f, 0.20f, f)};
        row[2] = {mixf(0.92f, 0.56f, b), mixf(0.61f, 0.78f, b), mixf(0.43f, 1.00f, b), mixf(0.18f, 0.05f, f)};
        // The waves sin(3 phase + 4 w) and sin(5 phase + ...) with phase = tau (angle + w).
        row[3] = {bloom.y, memory, 3.0f * kTau * bloom.w + 4.0f * bloom.w, 5.0f * kTau * bloom.w};
        // Full inheritance (1) zeroes the x and y lanes.
        row[4] = {(1.0f - inheritance) * (0.12f + 0.10f * f), (1.0f - inheritance) * 0.52f, 0.55f * f,
                  mixf(0.10f, 0.20f, f)};
    }
}

// Writes the rows of current slot i and returns its polar box, or a negative turn length
// when the slot draws nothing (the shader's own tests, made once here).
UniformVec4 fill_current(const SceneUniforms& u, std::size_t i, UniformVec4* row) {
    const UniformVec4 none{0.0f, -1.0f, 0.0f, 0.0f};
    const UniformVec4& trace = u.attack_traces[i];
    const UniformVec4& c = u.attack_glints[kGlintsPerTrace * i];
    // Slot 0 never draws, because the route needs the previous trace. Non-positive or NaN levels
    // and negative z or w also draw nothing.
    if (i == 0 || !(trace.x > 0.0001f) || !(c.z > 0.0001f) || trace.z < 0.0f || trace.w < 0.0f) {
        return none;
    }
    const UniformVec4& previous = u.attack_traces[i - 1];
    const UniformVec4& q = u.attack_glints[kGlintsPerTrace * (i - 1)];
    if (!(previous.x > 0.0001f) || !(q.z > 0.0001f)) {
        return none;
    }
    const UniformVec4& shape = u.current_shape;
    const UniformVec4& form = u.current_form;
    const UniformVec4& motion = u.current_motion;
    const UniformVec4& material = u.current_material;
    const float start_turn = fract(q.w / 144.0f);
    const float end_turn = fract(c.w / 144.0f);
    const float forward = fract(end_turn - start_turn + 1.0f);
    const float turn_delta =
        std::abs(forward - 0.5f) < 0.0001f ? 0.5f : (forward <= 0.5f ? forward : forward - 1.0f);
    const float start_radius = std::hypot(q.x, q.y);
    const float end_radius = std::hypot(c.x, c.y);
    const float mean_radius = at_least((start_radius + end_radius) / 2.0f, 0.05f);
    const float route_x = kTau * mean_radius * turn_delta;
    const float route_y = end_radius - start_radius;
    // The route length is the arc at the mean radius combined with the radial change. Radii 0.3
    // and 0.5 with delta 0.1 give route_x ≈ 0.251, route_y 0.2 and length ≈ 0.321.
    const float route_length = std::hypot(route_x, route_y);
    if (!(route_length > 0.0001f)) {
        return none;
    }
    const float phi = trace.w / at_least(motion.x, 0.0001f);
    const float attack = smootherstep01(phi / at_least(motion.y, 0.0001f));
    // phi is trace.w measured in units of motion.x. The envelope rises over motion.y, then fades
    // once phi passes motion.z, over motion.w.
    const float fade = 1.0f - smootherstep01((phi - motion.z) / at_least(motion.w, 0.0001f));
    const float envelope = attack * fade;
    if (!(envelope > 0.0001f)) {
        return none;
    }
    // The tail covers at most 55% of the route. shape.x 0.1 on a 0.321 route gives 0.31, so
    // tail_start is 0.69.
    const float tail_fraction = std::min(0.55f, shape.x / route_length);
    const float tail_start = 1.0f - tail_fraction;
    const float product = std::max(previous.x * trace.x * q.z * c.z, 0.0f);
    // The four levels' product is raised to a power falling from 1 to 0.25 as material.w goes from
    // 0 to 1.
    const float evidence = product > 0.0f ? std::pow(product, mixf(1.0f, 0.25f, material.w)) : 0.0f;
    // The floor stays in 0.25 ... 1. A trace.z of 1 takes recurrence to 1 whatever the floor.
    const float recurrence_floor = std::clamp(1.0f - 0.35f * material.z, 0.25f, 1.0f);
    const float recurrence = mixf(recurrence_floor, 1.0f, std::sqrt(clamp01(trace.z)));
    const UniformVec4& tone = u.current_color;
    row[0] = {start_turn, turn_delta, start_radius, end_radius};
    row[1] = {kTau * mean_radius, route_x, route_y, 1.0f / route_length};
    row[2] = {tail_start, inverse_width(tail_fraction), kTau * (end_turn - 0.30f * form.w * phi),
              evidence * recurrence * envelope};
    const UniformVec4 current = palette_of(c.w);
    const UniformVec4 swept = palette_of(mixf(c.w, q.w, tone.z));
    row[3] = saturated(current, 1.0f + 0.28f * tone.y);
    row[3].w = c.w;
    row[4] = saturated(swept, 1.0f + 0.28f * tone.y);
    row[4].w = q.w;
    row[5] = scaled(saturated(current, 1.0f + 0.30f * tone.y * tone.x), tone.x);
    row[5].w = 0.0f;

    // Reach of the ribbon, strands, aura and shadow from the route, and of the head's parts
    // from the new anchor, in disk units (every part is a compact bell).
    const float y = std::abs(shape.y), z = std::abs(shape.z);
    const float route_reach = std::max({at_least(0.0190f * y, 0.0001f),
                                        at_least(0.0085f * y, 0.0001f) + 0.011f * std::abs(form.y),
                                        at_least(0.0520f * z, 0.0001f), 0.032f * z + at_least(0.040f * z, 0.0001f)}) *
                                  1.01f +
                              0.0001f;
    const float leaf_length = std::abs(shape.w);
    const float leaf_width = leaf_length * std::abs(mixf(0.55f, 1.45f, form.x));
    const float along = 0.012f * leaf_length + at_least(0.085f * leaf_length, 0.0001f);
    const float across = std::max({at_least(0.034f * leaf_width, 0.0001f), at_least(0.0080f * leaf_width, 0.0001f),
                                   at_least(0.058f * leaf_width * z, 0.0001f),
                                   0.044f * leaf_width * z + at_least(0.043f * leaf_width * z, 0.0001f)});
    const float head_reach = (along + across) * 1.01f + 0.0001f;

    // The shown part of the route runs from tail_start to 1, ending at the new anchor.
    const float tail_radius = mixf(start_radius, end_radius, tail_start);
    const float route_least_radius = std::min(tail_radius, end_radius);
    const float route_margin =
        route_least_radius > 0.0001f ? route_reach / (kTau * route_least_radius) : 1.0f;
    const float head_margin = head_reach / (kTau * mean_radius);
    const float tail_turns = -turn_delta * tail_fraction;  // from the anchor back to the tail's end
    const float lo = std::min(std::min(tail_turns, 0.0f) - route_margin, -head_margin) - kTurnMargin;
    // lo and hi are turn offsets from the new anchor at end_turn.
    const float hi = std::max(std::max(tail_turns, 0.0f) + route_margin, head_margin) + kTurnMargin;
    const float least = std::min(route_least_radius - route_reach, end_radius - head_reach);
    const float most = std::max(std::max(tail_radius, end_radius) + route_reach, end_radius + head_reach);
    if (!(hi - lo < 1.0f)) {
        // A box of a full turn or more, or a NaN width, becomes start 0 with length 2, which
        // covers every angle.
        return {0.0f, 2.0f, least, most};
    }
    return {fract(end_turn + lo + 1.0f), hi - lo, least, most};
}

// The frame's style of every current (see `current_style`).
void fill_current_style(const SceneUniforms& u, AngleTable& table) {
    const UniformVec4& shape = u.current_shape;
    const UniformVec4& form = u.current_form;
    const UniformVec4& tone = u.current_color;
    const UniformVec4& material = u.current_material;
    // Squared reciprocal widths, with each width guarded like every divided width.
    const auto inverse_sq = [](float width) { return inverse_width(width) * inverse_width(width); };
    const float leaf_length = shape.w;
    const float leaf_width = leaf_length * mixf(0.55f, 1.45f, form.x);
    auto& style = table.current_style;
    style[0] = {inverse_sq(0.0085f * shape.y), inverse_sq(0.0190f * shape.y), inverse_sq(0.0520f * shape.z),
                inverse_sq(0.040f * shape.z)};
    style[1] = {0.032f * shape.z, 0.011f * form.y, kTau * form.z, leaf_width};
    style[2] = {0.012f * leaf_length, inverse_width(0.060f * leaf_length), 0.008f * leaf_length,
                inverse_width(0.067f * leaf_length)};
    style[3] = {0.010f * leaf_length, inverse_width(0.085f * leaf_length), inverse_width(0.078f * leaf_length),
                inverse_width(0.0080f * leaf_width)};
    style[4] = {inverse_width(0.058f * leaf_width * shape.z), 0.044f * leaf_width * shape.z,
                inverse_width(0.043f * leaf_width * shape.z), material.x};
    // mix(mix(disk, own, a), white, b) = disk (1 - a)(1 - b) + own a (1 - b) + white b.
    style[5] = {(1.0f - 0.78f * tone.x) * (1.0f - 0.04f * tone.w), 0.78f * tone.x * (1.0f - 0.04f * tone.w),
                0.04f * tone.w, material.y};
    style[6] = {(1.0f - 0.84f * tone.x) * (1.0f - 0.10f * tone.w), 0.84f * tone.x * (1.0f - 0.10f * tone.w),
                0.10f * tone.w, 1.0f - tone.x};
    style[7] = {1.0f + 0.24f * tone.y, 1.0f + 0.28f * tone.y, 1.0f + 0.30f * tone.y * tone.x, tone.z};
    style[8] = {1.0f - 0.26f * tone.w, 1.0f - 0.42f * tone.w, 0.26f * tone.w, 0.42f * tone.w};
}

void fill_currents(const SceneUniforms& u, AngleTable& table) {
    fill_current_style(u, table);
    const std::size_t count =
        u.onset_profile_tuning.z <= 0.0001f ? 0 : count_of(u.counts.w, kAttackTraceSlots);
    float drawing = 0.0f;
    for (std::size_t i = 0; i < kAttackTraceSlots; ++i) {
        // Slots at or above the count get the empty box, with -1 as the turn length.
        table.current_bounds[i] = i < count ? fill_current(u, i, &table.currents[kCurrentVecs * i])
                                            : UniformVec4{0.0f, -1.0f, 0.0f, 0.0f};
        // drawing counts the slots whose box has a non-negative turn length.
        drawing += table.current_bounds[i].y >= 0.0f ? 1.0f : 0.0f;
    }
    table.event_reach.w = drawing;
}

}  // namespace

void fill_angle_table(std::span<const float> helix, const SceneUniforms& u, AngleTable& table) {
    // Only the fold filler reads the helix; its gain is style.z floored at 0.
    fill_fold(helix, std::max(u.style.z, 0.0f), table);
    fill_braces(u, table);
    fill_blooms(u, table);
    fill_currents(u, table);
}

}  // namespace corvanite
