// Chroma 2: the full-screen triangle and the per-pixel picture. The helix is a polar
// picture: the angle is pitch class (144 fold bins per turn, bin 0 at 12 o'clock, rising
// counter-clockwise), the rim follows the octave-summed fold, and the radial colour bands
// follow absolute pitch, one octave outward per turn.

#ifdef CORVANITE_VERTEX_STAGE

struct VertexOutput {
    vec4 clip_position;
    vec2 uv;
};

VertexOutput full_screen_vertex(uint vertex_index) {
    vec2 position;
    if (vertex_index == 0u) {
        position = vec2(-1.0, -3.0);
    } else if (vertex_index == 1u) {
        position = vec2(-1.0, 1.0);
    } else {
        position = vec2(3.0, 1.0);
    }
    VertexOutput out_v;
    out_v.clip_position = vec4(position, 0.0, 1.0);
    out_v.uv = position * 0.5 + 0.5;
    return out_v;
}

layout(location = 0) out vec2 v_uv;

void vs_main() {
    VertexOutput o = full_screen_vertex(uint(gl_VertexID));
    gl_Position = o.clip_position;
    v_uv = o.uv;
}

#endif

#ifdef CORVANITE_FRAGMENT_STAGE

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

void fs_main() {
    vec2 uv = v_uv;
    vec2 resolution = globals.resolution;

    float r0 = u.geom.x;
    float base_radius = max(u.geom.y, r0 + 0.02);
    float sigma = u.geom.z;
    float glow = u.style.y;
    float average_drive = u.style.w;

    float aspect = resolution.x / max(resolution.y, 1.0);
    vec2 p = 2.0 * uv - 1.0;
    p.x *= aspect;
    p *= max(1.0, 1.0 / max(aspect, 0.001));

    float angle_t = fract((atan2_total(p.y, p.x) - PI / 2.0) / TAU + 1.0);
    float angle_bins = float(FOLD_BINS) * angle_t;
    float radius = length(p);

    uint bin0 = uint(fold_bin_of(angle_t));
    FoldGeometrySample fold = sample_fold_geometry(angle_t, bin0);
    AngleSample s = sample_signal(bin0, fold.edge_frac);

    float energy = fold_energy_at(fold, fold.edge_frac);
    float drive = audio_drive(energy);
    float excursion = pow_nonneg(drive, 0.72);

    // Peak narrowing: strong drive re-samples the contour toward the fold-bin centres.
    float c = 2.0 * fold.edge_frac - 1.0;
    float k = 1.0 + 2.5 * u.style.x * excursion;
    float shaped_fraction = 0.5 + 0.5 * sign(c) * pow_nonneg(abs(c), k);
    float shaped_drive = audio_drive(fold_energy_at(fold, shaped_fraction));

    float r1 = wgsl_clamp(base_radius + 0.84 * shaped_drive, r0, 0.96);
    float ring_width = max(r1 - r0, 0.0001);

    float outer = 1.0 - smoothstep_ordered(r1 - sigma, r1 + sigma, radius);
    float inner = smoothstep_ordered(r0 - sigma, r0 + sigma, radius);
    float disk_mask = outer * inner;
    float core_mask = 1.0 - inner;

    float ring_t = clamp((radius - r0) / ring_width, 0.0, 1.0);
    vec3 disk_color = saturate_color(sample_helical_color(s, ring_t, angle_t), DISK_SATURATION);

    float fusion = clamp(u.root.y, 0.0, 1.0);
    float presence = clamp(u.root.w, 0.0, 1.0);
    vec3 root_color = saturate_color(spectral_palette(unfolded_palette_t(u.root.x)), DISK_SATURATION);
    vec3 neutral_core = saturate_color(spectral_palette(0.0), 0.30) * 0.72;
    vec3 core_color = mix(neutral_core, root_color, fusion);
    vec3 displayed_core = mix(neutral_core, core_color, clamp(u.root.z, 0.0, 1.0));

    float r0c = max(r0, 0.003);
    float core_blend = 1.0 - smoothstep_ordered(0.3 * r0c, r0c, radius);
    vec3 halo_color = mix(disk_color, displayed_core, core_blend * presence);

    float boost = ray_boost(angle_bins);
    float halo_energy = clamp(s.halo_energy * (1.0 + boost), 0.0, 1.2);

    float ray_distance = max(radius - r1, 0.0);
    float ray_length = 0.05 + 0.35 * halo_energy;
    // x^1.5 as x sqrt(x): the distance is never negative.
    float ray_x = ray_distance / ray_length;
    float ray = 1.0 / (1.0 + ray_x * sqrt(ray_x));

    float inner_gate = smoothstep_ordered(r0 - sigma, r0 + 3.0 * sigma, radius);

    float e = clamp((radius - r0) / max(r1 - r0, 0.0001), 0.0, 1.0);
    float ramp = mix(1.0, smootherstep01(e), clamp(u.halo_shape.x, 0.0, 1.0));

    float support = mix(fold.support_below, fold.support_above, fold.edge_frac);
    float halo_drive = mix(drive, sqrt(max(drive * support, 0.0)), clamp(u.halo_shape.y, 0.0, 1.0));

    float halo = ray * halo_drive * glow * inner_gate * ramp * (1.0 + 0.5 * boost) * (1.0 + 0.35 * u.air.z);

    float rim_line = exp(-sq((radius - r1) / max(2.2 * sigma, 0.006))) * drive * 0.75;
    float inner_glow = exp(-sq(radius / max(1.25 * r0c, 0.03)) * 1.8);

    // The fourth root as two square roots: 1 - ring_t is 0 to 1.
    float body_light = 0.72 + 0.28 * sqrt(sqrt(1.0 - ring_t));
    float quiet_presence = smootherstep01(s.drive_sum / 0.003);
    float body_presence = (0.32 + 0.68 * drive) * quiet_presence;

    float core_light = 0.0;
    if (core_mask > 0.0001) {
        core_light = (0.32 + 0.68 * average_drive + 0.08 * inner_glow) * (0.80 + 0.40 * fusion) * presence
                     * u.root.z;
    }

    vec3 color = background_color(uv * resolution, radius);
    color += displayed_core * core_mask * core_light;
    color += disk_color * disk_mask * body_light * body_presence;
    color += halo_color * halo * 0.42;
    color += disk_color * halo * 0.42 * (1.0 - inner_gate) * 0.15;
    color += displayed_core * inner_glow * 0.55 * presence * u.root.z;

#if LAYER_SKIN
    RoughnessSkin skin = roughness_skin_contribution(radius, angle_t, r1, halo_color, drive);
    color *= 1.0 - skin.shade;
    color += skin.light;
#endif

#if LAYER_CURRENT
    TraceLayer current = attack_trace_layer(p, radius, angle_t, disk_mask, disk_color);
    vec3 aura_color = mix(current.color, vec3(1.0), 0.06);
    color *= 1.0 - 0.085 * current.shadow;
    color += (vec3(1.0) - color) * aura_color * current.outline * 0.58;
    color = mix(color, current.color, clamp(0.82 * current.alpha, 0.0, 0.84));
    color += (vec3(1.0) - color) * current.color * current.alpha * 0.22;
#endif

#if LAYER_BLOOMS
    color += onset_bloom_contribution(radius, angle_t, r1, halo_color, p.x / max(radius, 0.0001));
#endif

    color += vec3(1.0) * rim_line * 0.10;

    // Sharpness temperature: negative warms, positive cools, 0 is exactly neutral.
    float temperature = clamp(u.air.w, -1.0, 1.0);
    const vec3 warm = vec3(1.035, 1.000, 0.940);
    const vec3 cool = vec3(0.940, 1.000, 1.055);
    vec3 tint = mix(vec3(1.0), warm, max(-temperature, 0.0)) * mix(vec3(1.0), cool, max(temperature, 0.0));
    color = clamp(color * tint, 0.0, 1.0);

#if LAYER_BRACES
    ArcLayer arcs = arc_layer(radius, angle_t, r1);
    vec3 brace_color = clamp(arcs.color * tint, 0.0, 1.0);
    float knockout = clamp(arcs.anchor_matte * (1.0 - arcs.alpha), 0.0, 1.0);
    vec3 underlay = color * (1.0 - knockout);
    color = underlay + (vec3(1.0) - underlay) * brace_color * arcs.alpha;
#endif

    out_color = vec4(color, 1.0);
}

#endif
