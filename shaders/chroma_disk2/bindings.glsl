// Chroma 2: the scene's groups. The helix is storage block 0, the scene uniforms uniform
// block 1 (group 0's globals take uniform block 0), the per-frame tables of the table group
// uniform block 2. The blocks must match the C++ records `SceneUniforms` and `AngleTable`
// byte for byte (std140, every member a vec4).
#ifdef CORVANITE_FRAGMENT_STAGE

layout(std430, binding = 0) readonly buffer HelixBuffer {
    float helix[TOTAL_BINS];
};

layout(std140, binding = 1) uniform SceneUniformsBlock {
    vec4 geom;
    vec4 style;
    vec4 root;
    vec4 air;
    vec4 air_bands;
    vec4 air_texture;
    vec4 fx;
    vec4 counts;
    vec4 dyads[16];
    vec4 onset_blooms[8];
    vec4 onset_bloom_traits[8];
    vec4 rays[4];
    vec4 roughness_profile[ROUGHNESS_PROFILE_VECS];
    vec4 onset_profile_tuning;
    vec4 onset_profiles[ONSET_PROFILE_VECS];
    vec4 attack_traces[8];
    vec4 attack_glints[24];
    vec4 current_shape;
    vec4 current_form;
    vec4 current_motion;
    vec4 current_color;
    vec4 current_material;
    vec4 halo_shape;
} u;

// What depends on the angle alone, and which events can reach which pixels, filled on the
// CPU from the helix and `u` every frame (see angle_table.hpp).
layout(std140, binding = 2) uniform AngleTableBlock {
    vec4 fold_curve[FOLD_BINS];
    vec4 octave_terms[FOLD_BINS * 5u];
    vec4 brace_bits[FOLD_BINS / 4u];
    vec4 braces[16 * 4];
    vec4 bloom_reach[8];
    vec4 blooms[8 * 5];
    vec4 current_bounds[8];
    vec4 currents[8 * 6];
    vec4 current_style[9];
    vec4 event_reach;
} table;

#endif
