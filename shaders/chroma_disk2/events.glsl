// Chroma 2: the two event layers on the live rim: onset blooms, caustic plumes that fall
// outward from the rim after an onset in the colours of its retained spectrum, and interval
// braces, shallow arches between the pitch classes of a dissonant dyad ending in round
// anchors on the rim.
#ifdef CORVANITE_FRAGMENT_STAGE

vec4 onset_profile_bin(uint event_index, uint bin) {
    return u.onset_profiles[FOLD_BINS * event_index + bin % FOLD_BINS];
}

vec4 onset_profile_at(uint event_index, float angle_t) {
    float position = fract(angle_t + 1.0) * float(FOLD_BINS);
    uint lower = uint(floor(position)) % FOLD_BINS;
    uint upper = (lower + 1u) % FOLD_BINS;
    return mix(onset_profile_bin(event_index, lower), onset_profile_bin(event_index, upper), fract(position));
}

// `horizontal` is the cosine of the pixel's screen angle (-1 left, +1 right).
vec3 onset_bloom_contribution(float radius, float angle_t, float rim_radius, vec3 rim_color, float horizontal) {
#if !LAYER_BLOOMS
    return vec3(0.0);
#else
    uint count = wgsl_u32(u.counts.y);
    if (count == 0u || u.fx.z <= 0.0001) {
        return vec3(0.0);
    }
    // Only the blooms whose radial reach holds the pixel (the angle table gives the reach
    // of each live bloom; the others reach nothing), in slot order.
    float rim_offset = radius - rim_radius;
    uint bits = 0u;
    for (uint i = 0u; i < 8u; ++i) {
        vec4 reach = table.bloom_reach[i];
        if (rim_offset >= -reach.x && rim_offset <= reach.y) {
            bits |= 1u << i;
        }
    }
    // A positive stereo bias lengthens a bloom on the right of the window; it never gates.
    float horizontal_clamped = clamp(horizontal, -1.0, 1.0);
    // The caustic's two waves at the pixel's angle, before each bloom's own phase.
    float slow_angle = 3.0 * TAU * angle_t;
    float carrier_angle = 5.0 * TAU * angle_t;
    vec3 total = vec3(0.0);
    // The angle table holds what depends on the bloom alone (see angle_table.hpp).
    while (bits != 0u) {
        uint i = take_lowest_slot(bits);
        vec4 extent = table.blooms[5u * i];
        vec4 character = table.blooms[5u * i + 1u];
        vec4 pearl = table.blooms[5u * i + 2u];
        vec4 bloom = table.blooms[5u * i + 3u];
        vec4 mixes = table.blooms[5u * i + 4u];
        float character_reach = extent.x;
        float rim_width = extent.y;
        float f = character.x;

        float lateral = 1.0 + extent.w * horizontal_clamped;
        if (radius < rim_radius - 2.0 * rim_width || radius > rim_radius + character_reach * lateral) {
            continue;
        }
        float outside = radius - rim_radius;

        float slow = sin(slow_angle + bloom.z);
        float coarse = 0.5 + 0.5 * slow;
        float carrier = 0.5 + 0.5 * sin(carrier_angle + bloom.w + 1.10 * slow);
        float caustic = smootherstep01(mix(coarse, carrier, character.y));

        float reach_here = character_reach * lateral * mix(0.72 + 0.28 * coarse, 0.58 + 0.42 * caustic, f);
        if (outside > reach_here) {
            continue;
        }
        float radial_t = clamp(outside / max(reach_here, 0.001), 0.0, 1.0);
        float outside_gate = smoothstep(-rim_width, rim_width, outside);
        float tail = 1.0 - radial_t;
        float plume = mix(tail * tail, tail * tail * tail, mixes.z) * outside_gate;
        float rim_flash = compact_bell(outside * extent.z);
        float wisp_centre = character.z + 0.06 * slow;
        float inner_wisp = compact_bell((radial_t - wisp_centre) * character.w) * caustic;
        float plume_floor = pearl.w;

        float light = rim_flash * (0.55 + 0.45 * caustic) + plume * (plume_floor + (1.0 - plume_floor) * caustic)
                      + inner_wisp * mixes.w;

        // The spectrum retained at the onset; a faint attachment to the contour remains
        // where it is empty.
        vec3 inherited = rim_color;
        float profile_gain = 1.0;
#if LAYER_BLOOM_MEMORY
        float memory = bloom.y;
        if (memory > 0.0001) {
            vec4 cell = onset_profile_at(i, angle_t);
            float d = max(cell.w, 0.0);
            float response = 2.0 * d / (1.0 + d);
            vec3 retained = cell.rgb * (1.0 / max(d, 0.00001));
            float presence = smootherstep01(min(response, 1.0));
            inherited = mix(inherited, retained, memory * presence);
            profile_gain = mix(1.0, max(response, 0.18), memory);
        }
#endif
        float pearl_mix = mixes.x + mixes.y * radial_t;
        vec3 bloom_color = mix(saturate_color(inherited, 1.25), pearl.rgb, pearl_mix);

        total += bloom_color * (bloom.x * light * lateral * profile_gain);
    }
    return total * u.fx.z * 0.90;
#endif
}

float wrapped_turn_distance(float a, float b) {
    float d = abs(a - b);
    return min(d, 1.0 - d);
}

// The braces' colour and coverage, summed as optical depth over the dyads, and how much
// of the rim to knock out under their anchors.
ArcLayer arc_layer(float radius, float angle_t, float rim_radius) {
    ArcLayer layer = ArcLayer(vec3(0.0), 0.0, 0.0);
    // With no live brace the layer is left at once, on a test that is the same for every
    // pixel (a GPU skips such a branch as a whole).
    if (table.event_reach.z <= 0.0) {
        return layer;
    }
    vec3 color_sum = vec3(0.0);
    float color_weight = 0.0;
    float raw_anchor_weight = 0.0;
    // Only the braces whose route or anchors reach the pixel's fold bin, and only near the
    // rim: farther out or in, a brace's core is below e^-25 and its anchors are empty. The
    // angle table holds each live brace's route, shape and colours (a near-tritone already
    // takes the route of increasing angle there); visited in slot order.
    float rim_offset = radius - rim_radius;
    uint bin = uint(fold_bin_of(angle_t));
    uint bits = uint(table.brace_bits[bin / 4u][bin % 4u]);
    if (!(rim_offset > -table.event_reach.x && rim_offset < table.event_reach.y)) {
        bits = 0u;
    }
    float tangent_scale = TAU * max(rim_radius, 0.05);
    // The lift room above the rim, shared by every arch.
    float lift_room = max(0.985 - rim_radius, 0.0);
    while (bits != 0u) {
        uint i = take_lowest_slot(bits);
        vec4 route = table.braces[4u * i];
        vec4 shape = table.braces[4u * i + 1u];
        vec4 end0 = table.braces[4u * i + 2u];
        vec4 end1 = table.braces[4u * i + 3u];
        float a0 = route.x;
        float a1 = route.y;
        float inverse_delta = route.z;  // the sign of delta: the route's direction
        float du = inverse_delta >= 0.0 ? fract(angle_t - a0 + 1.0) : -fract(a0 - angle_t + 1.0);
        float s = du * inverse_delta;
        bool on_route = s >= 0.0 && s <= 1.0;

        // Distances from the anchors along the rim and across it, in anchor and in matte
        // widths: inside the unit circle of those the anchor (or its matte) is not zero.
        float e0 = wrapped_turn_distance(angle_t, a0) * tangent_scale;
        float e1 = wrapped_turn_distance(angle_t, a1) * tangent_scale;
        float ra = rim_offset * end0.w;
        float t0a = e0 * end0.w;
        float t1a = e1 * end0.w;
        float rm = rim_offset * end1.w;
        float t0m = e0 * end1.w;
        float t1m = e1 * end1.w;
        bool near_anchor0 = abs(ra) < 1.0 && t0a < 1.0;
        bool near_anchor1 = abs(ra) < 1.0 && t1a < 1.0;
        bool near_matte0 = abs(rm) < 1.0 && t0m < 1.0;
        bool near_matte1 = abs(rm) < 1.0 && t1m < 1.0;
        if (!on_route && !near_anchor0 && !near_anchor1 && !near_matte0 && !near_matte1) {
            continue;
        }
        vec3 c0 = end0.rgb;
        vec3 c1 = end1.rgb;

        float core = 0.0;
        vec3 core_color = vec3(0.0);
        if (on_route) {
            float sc = clamp(s, 0.0, 1.0);
            float arch = sq(sin(PI * sc));
            float bulge = shape.y;
            float lift_scale = min(1.0, lift_room * shape.w);
            float arc_radius = rim_radius + (route.w + bulge * arch) * lift_scale;
            core = exp(-sq((radius - arc_radius) * shape.x));
            core_color = mix(c0, c1, sc);
        }
        float alpha = core;
        vec3 premultiplied = core_color * core;

        if (near_anchor0 || near_anchor1) {
            float anchor0 = near_anchor0 ? sq(max(1.0 - ra * ra - t0a * t0a, 0.0)) : 0.0;
            float anchor1 = near_anchor1 ? sq(max(1.0 - ra * ra - t1a * t1a, 0.0)) : 0.0;
            float alpha0 = clamp(0.85 * anchor0, 0.0, 1.0);
            float alpha1 = clamp(0.85 * anchor1, 0.0, 1.0);
            float anchor_alpha = 1.0 - (1.0 - alpha0) * (1.0 - alpha1);
            float alpha_sum = alpha0 + alpha1;
            vec3 anchor_color =
                alpha_sum > 0.0 ? (c0 * alpha0 + c1 * alpha1) * (1.0 / max(alpha_sum, 0.000001)) : vec3(0.0);
            premultiplied = anchor_color * 0.75 * anchor_alpha + premultiplied * (1.0 - anchor_alpha);
            alpha = anchor_alpha + alpha * (1.0 - anchor_alpha);
        }

        float matte_alpha = 0.0;
        if (near_matte0 || near_matte1) {
            float matte0 = near_matte0 ? sq(max(1.0 - rm * rm - t0m * t0m, 0.0)) : 0.0;
            float matte1 = near_matte1 ? sq(max(1.0 - rm * rm - t1m * t1m, 0.0)) : 0.0;
            matte_alpha = 1.0 - (1.0 - matte0) * (1.0 - matte1);
        }

        float weight = shape.z;
        raw_anchor_weight += matte_alpha * weight;
        // The brace's colour (premultiplied / alpha) weighted by alpha times its weight.
        if (alpha > 0.000001) {
            color_sum += premultiplied * weight;
            color_weight += alpha * weight;
        }
    }
    float g = max(u.fx.y, 0.0);
    layer.anchor_matte = 1.0 - exp(-5.0 * g * g * raw_anchor_weight);
    if (color_weight > 0.000001) {
        layer.color = color_sum / color_weight;
        layer.alpha = 1.0 - exp(-g * color_weight);
    }
    return layer;
}

#endif
