// Screen phosphor: afterglow with optional bloom and bleed, fed back through a pair of
// history textures. Output 0 is the screen, output 1 the new history. PHOSPHOR_SPREAD
// (a constant the program defines) false leaves the bloom and bleed samples out.
// PHOSPHOR_SCALED true reads the scene from the smaller image it was drawn into, filtered
// at this pixel's place, as the scene scale pass would have enlarged it.
#ifdef CORVANITE_FRAGMENT_STAGE
layout(binding = 0) uniform sampler2D texture_current;   // this frame's scene image
layout(binding = 1) uniform sampler2D texture_previous;  // the history read this frame
layout(std140, binding = 0) uniform ScreenPhosphorUniforms {
    vec4 frame;    // width, height, delta time (s), strength
    vec4 effects;  // decay (ms), bloom, bleed radius, frame-compensated bleed blend
} phosphor;

in vec2 v_uv;
layout(location = 0) out vec4 out_screen;
layout(location = 1) out vec4 out_history;

vec3 sample_current(vec2 uv) { return textureLod(texture_current, clamp(uv, 0.0, 1.0), 0.0).rgb; }
vec3 sample_previous(vec2 uv) { return textureLod(texture_previous, clamp(uv, 0.0, 1.0), 0.0).rgb; }

vec3 own_texel(sampler2D t) {
    ivec2 size = textureSize(t, 0);
    return texelFetch(t, clamp(ivec2(gl_FragCoord.xy), ivec2(0), size - 1), 0).rgb;
}

float luminance(vec3 c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

vec3 bright_bloom(vec2 uv, vec3 current, vec2 texel) {
    float bloom = clamp(phosphor.effects.y, 0.0, 1.0);
    if (!PHOSPHOR_SPREAD || bloom <= 0.001) {
        return vec3(0.0);
    }
    vec2 radius = texel * (2.0 + bloom * 10.0);
    float bright = smoothstep(0.24, 0.92, luminance(current));
    vec3 glow = current * bright * 0.28
        + 0.15 * (sample_current(uv + vec2(radius.x, 0.0)) + sample_current(uv - vec2(radius.x, 0.0)))
        + 0.13 * (sample_current(uv + vec2(0.0, radius.y)) + sample_current(uv - vec2(0.0, radius.y)))
        + 0.08 * (sample_current(uv + radius) + sample_current(uv - radius));
    return glow * bloom * bright;
}

vec3 bleed_previous(vec2 uv, vec2 texel) {
    float bleed = clamp(phosphor.effects.z, 0.0, 1.0);
    float blend = clamp(phosphor.effects.w, 0.0, 1.0);
    vec3 center = own_texel(texture_previous);
    if (!PHOSPHOR_SPREAD || bleed <= 0.001 || blend <= 0.001) {
        return center;
    }
    vec2 radius = texel * (1.0 + bleed * 7.0);
    vec3 blurred = center * 0.42
        + 0.145 * (sample_previous(uv + vec2(radius.x, 0.0)) + sample_previous(uv - vec2(radius.x, 0.0))
                   + sample_previous(uv + vec2(0.0, radius.y)) + sample_previous(uv - vec2(0.0, radius.y)));
    return mix(center, blurred, blend);
}

void fs_main() {
    vec2 resolution = max(phosphor.frame.xy, vec2(1.0));
    vec2 texel = 1.0 / resolution;
    float strength = clamp(phosphor.frame.w, 0.0, 1.0);
    float decay_seconds = max(phosphor.effects.x * 0.001, 0.001);
    float decay = exp(-max(phosphor.frame.z, 0.0) / decay_seconds);
    // The pixel's own texel, read without filtering: the textures have the target's size,
    // so filtering at the texel centre would return the same value at four times the cost.
    vec3 current = PHOSPHOR_SCALED ? sample_current(v_uv) : own_texel(texture_current);
    vec3 bloom = bright_bloom(v_uv, current, texel);
    vec3 prior = bleed_previous(v_uv, texel) * decay;
    vec3 fresh = clamp(current + bloom * 0.55, 0.0, 1.0);
    vec3 history = max(fresh, prior);
    vec3 screen = mix(fresh, history, strength);
    out_screen = vec4(clamp(screen, 0.0, 1.0), 1.0);
    out_history = vec4(clamp(history, 0.0, 1.0), 1.0);
}
#endif
