// Chroma 2: the melodic current. Each accepted tonal-novelty event that is linked to the
// event drawn before it is a short prismatic comet: a leaf-shaped head at the new anchor
// and a braided tail back along the step from the predecessor, animated by the event's
// travel phase only.
#ifdef CORVANITE_FRAGMENT_STAGE

// The signed shortest turn from `from_turn` to `to_turn`; exactly half a turn is +0.5.
float signed_wrapped_turn_delta(float from_turn, float to_turn) {
    float forward = fract(to_turn - from_turn + 1.0);
    if (abs(forward - 0.5) < 0.0001) {
        return 0.5;
    }
    return forward <= 0.5 ? forward : forward - 1.0;
}

vec3 current_palette(float position) {
    return spectral_palette(unfolded_palette_t(position));
}

TraceLayer attack_trace_layer(vec2 point, float radius, float angle_t, float disk_mask, vec3 disk_color) {
    TraceLayer layer = TraceLayer(vec3(0.0), 0.0, 0.0, 0.0);
    float g = max(u.onset_profile_tuning.z, 0.0);
    uint n = wgsl_u32(u.counts.w);
    // The tests that are the same for every pixel apart from the pixel's own, so that a GPU
    // can skip the layer as a whole when no slot draws.
    if (n == 0u || g <= 0.0001 || table.event_reach.w <= 0.0) {
        return layer;
    }
    if (disk_mask <= 0.0001) {
        return layer;
    }
    vec4 shape = u.current_shape;
    vec4 form = u.current_form;
    vec4 tone = u.current_color;
    vec4 material = u.current_material;

    vec3 color_sum = vec3(0.0);
    float color_depth = 0.0;
    float body_depth = 0.0;
    float aura_depth = 0.0;
    float shadow_depth = 0.0;

    // Only the slots whose polar box (from the angle table) holds the pixel, in slot order:
    // every part of a current is a compact bell, so outside its box a slot adds nothing.
    uint bits = 0u;
    for (uint i = 1u; i < 8u; ++i) {
        vec4 box = table.current_bounds[i];
        if (fract(angle_t - box.x + 1.0) <= box.y && radius >= box.z && radius <= box.w) {
            bits |= 1u << i;
        }
    }
    // The angle table holds each drawing slot's step: its route, envelope, weight and the
    // colours that depend on the slot alone.
    while (bits != 0u) {
        uint i = uint(findLSB(bits));
        bits &= bits - 1u;
        vec4 step = table.currents[5u * i];
        vec4 path = table.currents[5u * i + 1u];
        vec4 timing = table.currents[5u * i + 2u];
        vec4 own = table.currents[5u * i + 3u];
        vec4 swept = table.currents[5u * i + 4u];
        float start_turn = step.x;
        float turn_delta = step.y;
        float start_radius = step.z;
        float end_radius = step.w;
        float mean_radius = path.x;
        vec2 route = path.yz;
        float route_length = path.w;
        float tail_start = timing.x;
        float tail_fraction = timing.y;
        vec3 current_color = own.rgb;

        vec2 query = vec2(TAU * mean_radius * signed_wrapped_turn_delta(start_turn, angle_t), radius - start_radius);
        float projection = dot(query, route) / (route_length * route_length);
        float s = clamp(projection, tail_start, 1.0);

        float route_turn = start_turn + turn_delta * s;
        float route_radius = mix(start_radius, end_radius, s);
        vec2 offset = vec2(TAU * route_radius * signed_wrapped_turn_delta(route_turn, angle_t), radius - route_radius);
        vec2 direction = route / route_length;
        vec2 normal = vec2(-direction.y, direction.x);
        float lateral = dot(offset, normal);
        float longitudinal = dot(offset, direction);
        float distance_to_route = length(offset);
        float tail_t = clamp((s - tail_start) / max(tail_fraction, 0.0001), 0.0, 1.0);
        float tail_shape = smootherstep01(tail_t);

        float weave_phase = TAU * (form.z * s + timing.z);
        float weave_offset = 0.011 * form.y * sin(weave_phase) * tail_shape;
        float strand_width = max(0.0085 * shape.y, 0.0001);
        float strand_a = compact_bell(length(vec2(lateral - weave_offset, longitudinal)) / strand_width);
        float strand_b = compact_bell(length(vec2(lateral + weave_offset, longitudinal)) / strand_width);

        float body = compact_bell(distance_to_route / max(0.0190 * shape.y, 0.0001));
        float ribbon_aura = compact_bell(distance_to_route / max(0.0520 * shape.z, 0.0001));
        float ribbon_shadow = compact_bell(length(vec2(lateral + 0.032 * shape.z, longitudinal))
                                          / max(0.040 * shape.z, 0.0001));

        vec2 head = query - route;
        float along = dot(head, direction);
        float across = dot(head, normal);
        float leaf_length = shape.w;
        float leaf_width = leaf_length * mix(0.55, 1.45, form.x);
        float head_long = compact_bell((along + 0.012 * leaf_length) / max(0.060 * leaf_length, 0.0001));
        float half_width = mix(0.010, 0.034, head_long) * leaf_width;
        float leaf = head_long * compact_bell(across / max(half_width, 0.0001));
        float spine = compact_bell((along + 0.008 * leaf_length) / max(0.067 * leaf_length, 0.0001))
                      * compact_bell(across / max(0.0080 * leaf_width, 0.0001));
        float head_aura = compact_bell((along + 0.010 * leaf_length) / max(0.085 * leaf_length, 0.0001))
                          * compact_bell(across / max(0.058 * leaf_width * shape.z, 0.0001));
        float head_shadow = compact_bell((along + 0.010 * leaf_length) / max(0.078 * leaf_length, 0.0001))
                            * compact_bell((across + 0.044 * leaf_width * shape.z)
                                           / max(0.043 * leaf_width * shape.z, 0.0001));

        float w = timing.w * disk_mask;

        float sweep = tone.z;
        vec3 previous_color = swept.rgb;
        vec3 route_base = current_palette(mix(own.w, mix(swept.w, own.w, s), sweep));
        vec3 route_color = saturate_color(route_base, 1.0 + 0.24 * tone.y);
        vec3 strand_a_color = saturate_color(mix(previous_color, route_base, s), 1.0 + 0.28 * tone.y);
        vec3 strand_b_color = saturate_color(mix(route_base, current_color, s), 1.0 + 0.28 * tone.y);
        vec3 woven_route = mix(mix(disk_color, route_color, 0.78 * tone.x), vec3(1.0), 0.04 * tone.w);
        vec3 woven_a = mix(mix(disk_color, strand_a_color, 0.84 * tone.x), vec3(1.0), 0.10 * tone.w);
        vec3 woven_b = mix(mix(disk_color, strand_b_color, 0.84 * tone.x), vec3(1.0), 0.10 * tone.w);
        vec3 head_base = saturate_color(mix(disk_color, current_color, tone.x), 1.0 + 0.30 * tone.y * tone.x);
        vec3 head_color = mix(head_base, vec3(1.0), 0.26 * tone.w);
        vec3 head_highlight = mix(head_base, vec3(1.0), 0.42 * tone.w);

        float taper = mix(0.10, 1.0, tail_shape);
        float ribbon = w * body * taper * 0.34;
        float part_a = w * strand_a * taper * 0.72;
        float part_b = w * strand_b * taper * 0.72;
        float part_leaf = w * leaf * 1.14;
        float part_spine = w * spine * 0.28;
        float aura = material.x * w * (ribbon_aura * sqrt(tail_shape) * 0.72 + head_aura * 1.05);
        float colored_aura = 0.24 * aura;

        color_sum += woven_route * (ribbon + colored_aura) + woven_a * part_a + woven_b * part_b
                     + head_color * part_leaf + head_highlight * part_spine;
        color_depth += ribbon + part_a + part_b + part_leaf + part_spine + colored_aura;
        body_depth += ribbon + part_a + part_b + part_leaf + part_spine;
        aura_depth += aura;
        shadow_depth += material.y * w * (ribbon_shadow * sqrt(tail_shape) * 0.42 + head_shadow * 0.60);
    }
    if (color_depth > 0.000001) {
        layer.color = clamp(color_sum / color_depth, 0.0, 1.0);
    }
    layer.alpha = 1.0 - exp(-3.60 * g * body_depth);
    layer.outline = 1.0 - exp(-2.45 * g * aura_depth);
    layer.shadow = 1.0 - exp(-1.35 * g * shadow_depth);
    return layer;
}

#endif
