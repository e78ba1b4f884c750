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
    vec4 widths = table.current_style[0];
    vec4 weave = table.current_style[1];
    vec4 leaf = table.current_style[2];
    vec4 head_shape = table.current_style[3];
    vec4 head_glow = table.current_style[4];
    vec4 route_mix = table.current_style[5];
    vec4 strand_mix = table.current_style[6];
    vec4 saturation = table.current_style[7];
    vec4 head_mix = table.current_style[8];

    // Every colour of a current is the disk colour, the slot's own colours and white mixed
    // in fixed shares, so the disk colour's shares are summed as weights and applied once
    // after the loop.
    vec3 own_sum = vec3(0.0);
    float disk_weight = 0.0;
    float head_disk_weight = 0.0;
    float white_weight = 0.0;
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
        uint i = take_lowest_slot(bits);
        vec4 step = table.currents[6u * i];
        vec4 path = table.currents[6u * i + 1u];
        vec4 timing = table.currents[6u * i + 2u];
        vec4 own = table.currents[6u * i + 3u];
        vec4 swept = table.currents[6u * i + 4u];
        vec3 own_head = table.currents[6u * i + 5u].rgb;
        float start_turn = step.x;
        float turn_delta = step.y;
        float start_radius = step.z;
        float end_radius = step.w;
        vec2 route = path.yz;
        float inverse_length = path.w;
        vec2 direction = route * inverse_length;
        vec2 normal = vec2(-direction.y, direction.x);
        float tail_start = timing.x;

        vec2 query = vec2(path.x * signed_wrapped_turn_delta(start_turn, angle_t), radius - start_radius);
        float s = clamp(dot(query, direction) * inverse_length, tail_start, 1.0);

        float route_turn = start_turn + turn_delta * s;
        float route_radius = mix(start_radius, end_radius, s);
        vec2 offset = vec2(TAU * route_radius * signed_wrapped_turn_delta(route_turn, angle_t), radius - route_radius);
        float lateral = dot(offset, normal);
        float longitudinal = dot(offset, direction);
        float longitudinal_sq = longitudinal * longitudinal;
        float distance_sq = dot(offset, offset);
        float tail_t = clamp((s - tail_start) * timing.y, 0.0, 1.0);
        float tail_shape = smootherstep01(tail_t);

        // The round parts as bells of squared distances over squared widths.
        float weave_offset = weave.y * sin(weave.z * s + timing.z) * tail_shape;
        float strand_a = bell_of_squared((sq(lateral - weave_offset) + longitudinal_sq) * widths.x);
        float strand_b = bell_of_squared((sq(lateral + weave_offset) + longitudinal_sq) * widths.x);
        float body = bell_of_squared(distance_sq * widths.y);
        float ribbon_aura = bell_of_squared(distance_sq * widths.z);
        float ribbon_shadow = bell_of_squared((sq(lateral + weave.x) + longitudinal_sq) * widths.w);

        vec2 head = query - route;
        float along = dot(head, direction);
        float across = dot(head, normal);
        float head_long = compact_bell((along + leaf.x) * leaf.y);
        float half_width = mix(0.010, 0.034, head_long) * weave.w;
        float leaf_part = head_long * compact_bell(across / max(half_width, 0.0001));
        float spine = compact_bell((along + leaf.z) * leaf.w) * compact_bell(across * head_shape.w);
        float head_aura = compact_bell((along + head_shape.x) * head_shape.y) * compact_bell(across * head_glow.x);
        float head_shadow = compact_bell((along + head_shape.x) * head_shape.z)
                            * compact_bell((across + head_glow.y) * head_glow.z);

        float w = timing.w * disk_mask;
        float taper = mix(0.10, 1.0, tail_shape);
        float ribbon = w * body * taper * 0.34;
        float part_a = w * strand_a * taper * 0.72;
        float part_b = w * strand_b * taper * 0.72;
        float part_leaf = w * leaf_part * 1.14;
        float part_spine = w * spine * 0.28;
        float tail_glow = sqrt(tail_shape);
        float aura = head_glow.w * w * (ribbon_aura * tail_glow * 0.72 + head_aura * 1.05);
        float colored_aura = 0.24 * aura;

        vec3 route_base = current_palette(mix(own.w, mix(swept.w, own.w, s), saturation.w));
        vec3 route_color = saturate_color(route_base, saturation.x);
        vec3 strand_route = saturate_color(route_base, saturation.y);
        vec3 strand_a_color = mix(swept.rgb, strand_route, s);
        vec3 strand_b_color = mix(strand_route, own.rgb, s);

        float ribbon_depth = ribbon + colored_aura;
        float strand_depth = part_a + part_b;
        float head_depth = head_mix.x * part_leaf + head_mix.y * part_spine;
        disk_weight += route_mix.x * ribbon_depth + strand_mix.x * strand_depth;
        head_disk_weight += head_depth;
        white_weight += route_mix.z * ribbon_depth + strand_mix.z * strand_depth + head_mix.z * part_leaf
                        + head_mix.w * part_spine;
        own_sum += route_color * (route_mix.y * ribbon_depth)
                   + (strand_a_color * part_a + strand_b_color * part_b) * strand_mix.y + own_head * head_depth;
        color_depth += ribbon_depth + strand_depth + part_leaf + part_spine;
        body_depth += ribbon + strand_depth + part_leaf + part_spine;
        aura_depth += aura;
        shadow_depth += route_mix.w * w * (ribbon_shadow * tail_glow * 0.42 + head_shadow * 0.60);
    }
    vec3 color_sum = disk_color * disk_weight
                     + saturate_color(disk_color, saturation.z) * (strand_mix.w * head_disk_weight) + own_sum
                     + vec3(white_weight);
    if (color_depth > 0.000001) {
        layer.color = clamp(color_sum / color_depth, 0.0, 1.0);
    }
    layer.alpha = 1.0 - exp(-3.60 * g * body_depth);
    layer.outline = 1.0 - exp(-2.45 * g * aura_depth);
    layer.shadow = 1.0 - exp(-1.35 * g * shadow_depth);
    return layer;
}

#endif
