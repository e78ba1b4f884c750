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
    vec3 total = vec3(0.0);
    while (bits != 0u) {
        uint i = uint(findLSB(bits));
        bits &= bits - 1u;
        vec4 bloom = u.onset_blooms[i];
        if (bloom.y <= 0.0001) {
            continue;
        }
        vec4 traits = u.onset_bloom_traits[i];
        float b = clamp(traits.x, 0.0, 1.0);
        float f = smootherstep01(traits.y);
        float stereo_bias = clamp(traits.z, -1.0, 1.0);
        float age = clamp(bloom.z, 0.0, 1.0);
        float reach = max(bloom.x, 0.001);

        float character_reach = reach * mix(0.82, 1.10, b);
        float rim_width = mix(0.010, 0.024, smootherstep01(age)) * mix(1.12, 0.82, b);
        // A positive bias lengthens the bloom on the right of the window; it never gates.
        float lateral = 1.0 + 0.28 * stereo_bias * clamp(horizontal, -1.0, 1.0);
        if (radius < rim_radius - 2.0 * rim_width || radius > rim_radius + character_reach * lateral) {
            continue;
        }
        float outside = radius - rim_radius;

        float phase = TAU * (angle_t + bloom.w);
        float slow = sin(3.0 * phase + 4.0 * bloom.w);
        float coarse = 0.5 + 0.5 * slow;
        float carrier = 0.5 + 0.5 * sin(5.0 * phase + 1.10 * slow);
        float caustic = smootherstep01(mix(coarse, carrier, 0.18 + 0.82 * f));

        float reach_here = character_reach * lateral * mix(0.72 + 0.28 * coarse, 0.58 + 0.42 * caustic, f);
        if (outside > reach_here) {
            continue;
        }
        float radial_t = clamp(outside / max(reach_here, 0.001), 0.0, 1.0);
        float outside_gate = smoothstep(-rim_width, rim_width, outside);
        float tail = 1.0 - radial_t;
        float plume = mix(tail * tail, tail * tail * tail, 0.55 * f) * outside_gate;
        float rim_flash = compact_bell(outside / rim_width);
        float wisp_centre = mix(0.32, 0.22, f) + 0.06 * slow;
        float inner_wisp = compact_bell((radial_t - wisp_centre) / mix(0.30, 0.20, f)) * caustic;
        float plume_floor = mix(0.18, 0.05, f);

        float light = rim_flash * (0.55 + 0.45 * caustic) + plume * (plume_floor + (1.0 - plume_floor) * caustic)
                      + inner_wisp * mix(0.10, 0.20, f);
        vec3 pearl_tint = mix(vec3(0.92, 0.61, 0.43), vec3(0.56, 0.78, 1.00), b);

        // The spectrum retained at the onset; a faint attachment to the contour remains
        // where it is empty.
        vec3 inherited = rim_color;
        float profile_gain = 1.0;
#if LAYER_BLOOM_MEMORY
        float memory = clamp(u.onset_profile_tuning.x, 0.0, 1.0) * clamp(traits.w, 0.0, 1.0);
        if (memory > 0.0001) {
            vec4 cell = onset_profile_at(i, angle_t);
            float d = max(cell.w, 0.0);
            float response = 2.0 * d / (1.0 + d);
            vec3 retained = cell.rgb / max(d, 0.00001);
            float presence = smootherstep01(min(response, 1.0));
            inherited = mix(inherited, retained, memory * presence);
            profile_gain = mix(1.0, max(response, 0.18), memory);
        }
#endif
        float inheritance = clamp(u.onset_profile_tuning.y, 0.0, 1.0);
        float pearl_mix = (1.0 - inheritance) * (0.12 + 0.52 * radial_t + 0.10 * f);
        vec3 bloom_color = mix(saturate_color(inherited, 1.25), pearl_tint, pearl_mix);

        total += bloom_color * bloom.y * light * lateral * profile_gain;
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
    float rim_distance = abs(rim_offset);
    while (bits != 0u) {
        uint i = uint(findLSB(bits));
        bits &= bits - 1u;
        vec4 route = table.braces[4u * i];
        vec4 shape = table.braces[4u * i + 1u];
        float a0 = route.x;
        float a1 = route.y;
        float delta = route.z;
        float span = route.w;
        float du = delta >= 0.0 ? fract(angle_t - a0 + 1.0) : -fract(a0 - angle_t + 1.0);
        float s = du / delta;
        bool on_route = s >= 0.0 && s <= 1.0;

        float tension = shape.w;
        float thickness = shape.x;
        float anchor_width = 1.45 * thickness;
        float matte_width = 1.75 * anchor_width;
        float e0 = wrapped_turn_distance(angle_t, a0);
        float e1 = wrapped_turn_distance(angle_t, a1);
        bool near_anchor0 = rim_distance < anchor_width && e0 < anchor_width / tangent_scale;
        bool near_anchor1 = rim_distance < anchor_width && e1 < anchor_width / tangent_scale;
        bool near_matte0 = rim_distance < matte_width && e0 < matte_width / tangent_scale;
        bool near_matte1 = rim_distance < matte_width && e1 < matte_width / tangent_scale;
        if (!on_route && !near_anchor0 && !near_anchor1 && !near_matte0 && !near_matte1) {
            continue;
        }
        vec3 c0 = table.braces[4u * i + 2u].rgb;
        vec3 c1 = table.braces[4u * i + 3u].rgb;

        float core = 0.0;
        vec3 core_color = vec3(0.0);
        if (on_route) {
            float sc = clamp(s, 0.0, 1.0);
            float arch = sq(sin(PI * sc));
            float bulge = shape.y;
            float peak_lift = 0.45 * thickness + bulge;
            float lift_scale = min(1.0, max(0.985 - rim_radius, 0.0) / max(peak_lift, 0.0001));
            float arc_radius = rim_radius + (0.45 * thickness + bulge * arch) * lift_scale;
            core = exp(-sq((radius - arc_radius) / thickness));
            core_color = mix(c0, c1, sc);
        }
        float alpha = core;
        vec3 premultiplied = core_color * core;

        if (near_anchor0 || near_anchor1) {
            float r = (radius - rim_radius) / anchor_width;
            float t0 = e0 * tangent_scale / anchor_width;
            float t1 = e1 * tangent_scale / anchor_width;
            float anchor0 = near_anchor0 ? sq(max(1.0 - r * r - t0 * t0, 0.0)) : 0.0;
            float anchor1 = near_anchor1 ? sq(max(1.0 - r * r - t1 * t1, 0.0)) : 0.0;
            float alpha0 = clamp(0.85 * anchor0, 0.0, 1.0);
            float alpha1 = clamp(0.85 * anchor1, 0.0, 1.0);
            float anchor_alpha = 1.0 - (1.0 - alpha0) * (1.0 - alpha1);
            float alpha_sum = alpha0 + alpha1;
            vec3 anchor_color = alpha_sum > 0.0 ? (c0 * alpha0 + c1 * alpha1) / max(alpha_sum, 0.000001) : vec3(0.0);
            premultiplied = anchor_color * 0.75 * anchor_alpha + premultiplied * (1.0 - anchor_alpha);
            alpha = anchor_alpha + alpha * (1.0 - anchor_alpha);
        }

        float matte_alpha = 0.0;
        if (near_matte0 || near_matte1) {
            float r = (radius - rim_radius) / matte_width;
            float t0 = e0 * tangent_scale / matte_width;
            float t1 = e1 * tangent_scale / matte_width;
            float matte0 = near_matte0 ? sq(max(1.0 - r * r - t0 * t0, 0.0)) : 0.0;
            float matte1 = near_matte1 ? sq(max(1.0 - r * r - t1 * t1, 0.0)) : 0.0;
            matte_alpha = 1.0 - (1.0 - matte0) * (1.0 - matte1);
        }

        float weight = shape.z;
        raw_anchor_weight += matte_alpha * weight;
        if (alpha > 0.000001) {
            color_sum += (premultiplied / alpha) * alpha * weight;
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
