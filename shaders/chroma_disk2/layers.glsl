// Chroma 2: the percept layers drawn over the disk. Each function has its final
// signature; until a layer is drawn it returns its neutral value, which leaves the
// composition of the disk unchanged.
#ifdef CORVANITE_FRAGMENT_STAGE

struct RoughnessSkin {
    vec3 light;
    float shade;
};

struct TraceLayer {
    vec3 color;
    float alpha;
    float outline;
    float shadow;
};

struct ArcLayer {
    vec3 color;
    float alpha;
    float anchor_matte;
};

// The background gradient under the disk, scaled by the pulse breathing. The noise-air
// grain joins it here.
vec3 background_color(vec2 px, float radius) {
    const vec3 deep = vec3(0.008, 0.010, 0.028);
    const vec3 dusk = vec3(0.020, 0.022, 0.060);
    vec3 haze = vec3(0.018, 0.030, 0.055) * exp(-2.5 * radius);
    vec3 bg = mix(deep, dusk, clamp(0.8 * radius, 0.0, 1.0)) + haze;
    return bg * (1.0 + 0.7 * u.air.z);
}

RoughnessSkin roughness_skin_contribution(float radius, float angle_t, float rim_radius, vec3 rim_color,
                                          float rim_drive) {
    return RoughnessSkin(vec3(0.0), 0.0);
}

TraceLayer attack_trace_layer(vec2 point, float radius, float angle_t, float disk_mask, vec3 disk_color) {
    return TraceLayer(vec3(0.0), 0.0, 0.0, 0.0);
}

vec3 onset_bloom_contribution(float radius, float angle_t, float rim_radius, vec3 rim_color, float horizontal) {
    return vec3(0.0);
}

ArcLayer arc_layer(float radius, float angle_t, float rim_radius) {
    return ArcLayer(vec3(0.0), 0.0, 0.0);
}

#endif
