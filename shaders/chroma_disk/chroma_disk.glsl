// "Chroma": a chroma disk drawn in one fragment shader from the newest rows of the
// constant-Q magnitude and octave-fold rings. Angle is pitch class (A at 12 o'clock, bins
// counter-clockwise); the ring's outer edge swells with the folded energy at that angle and
// its width is banded by the octaves that feed that pitch class.
//
// Bindings (flattened): uniform 0 globals (prelude), storage 0 / uniform 1 the CQT ring,
// storage 1 / uniform 2 the octave-fold ring, uniform 3 the params. Needs the chunk
// common/feature_ring.glsl before it.

layout(std430, binding = 0) readonly buffer CqtRing {
    float values[];
} cqt_buffer;

layout(std140, binding = 1) uniform CqtAudioUniforms { FEATURE_RING_UNIFORM_MEMBERS } cqt_audio;

layout(std430, binding = 1) readonly buffer FoldRing {
    float values[];
} fold_buffer;

layout(std140, binding = 2) uniform FoldAudioUniforms { FEATURE_RING_UNIFORM_MEMBERS } fold_audio;

// Twelve separate floats (48 bytes), as ChromaDiskUniforms on the CPU.
layout(std140, binding = 3) uniform ChromaDiskUniforms {
    float disk_gain;
    float inner_radius;
    float base_radius;
    float octave_blend;
    float peak_narrowing;
    float spoke_concavity;
    float edge_softness;
    float glow_strength;
    float bloom_strength;
    float palette_curve;
    float fold_average_drive;
    float _padding;
} params;

const float TAU = 6.28318530718;
const float PI = 3.14159265359;
const float DISK_SATURATION = 2.0;

#ifdef CORVANITE_VERTEX_STAGE
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 color;
out vec2 uv;
void vs_main() {
    gl_Position = vec4(position, 1.0);
    uv = position.xy * 0.5 + 0.5;
}
#endif

#ifdef CORVANITE_FRAGMENT_STAGE
in vec2 uv;
layout(location = 0) out vec4 out_color;

uint cqt_bins() { return max(cqt_audio.freq_bins, 1u); }
uint fold_bins() { return max(fold_audio.freq_bins, 1u); }

float cqt_value(uint bin, uint channel) {
    uint channels = max(cqt_audio.channels, 1u);
    uint bins = cqt_bins();
    uint c = min(channel, channels - 1u);
    uint b = min(bin, bins - 1u);
    return cqt_buffer.values[cqt_audio.frame_index * (bins * channels) + c * bins + b];
}

float fold_value(uint bin, uint channel) {
    uint channels = max(fold_audio.channels, 1u);
    uint bins = fold_bins();
    uint c = min(channel, channels - 1u);
    uint b = min(bin, bins - 1u);
    return fold_buffer.values[fold_audio.frame_index * (bins * channels) + c * bins + b];
}

float cqt_mono(uint bin) { return 0.5 * (cqt_value(bin, 0u) + cqt_value(bin, 1u)); }
float fold_mono(uint bin) { return 0.5 * (fold_value(bin, 0u) + fold_value(bin, 1u)); }

float audio_drive(float raw, float gain) { return 1.0 - exp(-max(raw, 0.0) * max(gain, 0.0)); }

vec3 spectral_palette(float t) {
    const vec3 stops[6] = vec3[6](vec3(0.97, 0.22, 0.18), vec3(1.00, 0.58, 0.13), vec3(0.94, 0.86, 0.24),
                                  vec3(0.20, 0.83, 0.54), vec3(0.14, 0.63, 0.98), vec3(0.57, 0.28, 0.96));
    float x = clamp(t, 0.0, 1.0) * 5.0;
    int i = min(int(floor(x)), 4);
    return mix(stops[i], stops[i + 1], x - float(i));
}

float palette_curve_t(float t_in) {
    float t = clamp(t_in, 0.0, 1.0);
    uint total = cqt_bins();
    uint fold = fold_bins();
    uint octaves = total / fold;
    if (total <= 1u || octaves <= 2u) {
        return t;
    }
    float start = float(fold - 1u) / float(total - 1u);
    float end = float((octaves - 1u) * fold) / float(total - 1u);
    if (t <= start) {
        return 0.0;
    }
    if (t >= end) {
        return 1.0;
    }
    float m = (t - start) / max(end - start, 1e-6);
    float a = clamp(params.palette_curve, 0.0, 2.0);
    float s = m * m * (3.0 - 2.0 * m);
    if (a <= 1.0) {
        return mix(m, s, a);
    }
    return mix(s, m * m * m * (m * (6.0 * m - 15.0) + 10.0), a - 1.0);
}

vec3 saturate_color(vec3 c, float k) {
    float luma = dot(c, vec3(0.2126, 0.7152, 0.0722));
    return vec3(luma) + (c - vec3(luma)) * k;
}

// The fold at one angle: the two neighbouring bins and the blend between them.
struct FoldSample {
    uint bin0;
    uint bin1;
    float frac;
    float total_drive;
    float edge_drive0;
    float edge_drive1;
};

FoldSample sample_fold(float p) {
    uint fold = fold_bins();
    float w = fract((p - 0.5) / float(fold) + 1.0) * float(fold);
    FoldSample s;
    s.bin0 = uint(floor(w)) % fold;
    s.bin1 = (s.bin0 + 1u) % fold;
    s.frac = fract(w);
    float m0 = fold_mono(s.bin0);
    float m1 = fold_mono(s.bin1);
    s.total_drive = audio_drive(mix(m0, m1, s.frac), params.disk_gain);
    s.edge_drive0 = audio_drive(m0, params.disk_gain);
    s.edge_drive1 = audio_drive(m1, params.disk_gain);
    return s;
}

uint octave_count() { return cqt_bins() / fold_bins(); }

uint octave_raw_lo(uint o, FoldSample s) { return o * fold_bins() + s.bin0; }

float octave_contribution(uint o, FoldSample s) {
    uint raw_lo = octave_raw_lo(o, s);
    uint raw_hi = min(raw_lo + 1u, cqt_bins() - 1u);
    float base = audio_drive(max(mix(cqt_mono(raw_lo), cqt_mono(raw_hi), s.frac), 0.0), params.disk_gain);
    if (o == 0u && s.bin0 == fold_bins() - 1u && s.bin1 == 0u) {
        float cap = audio_drive(cqt_mono(0u) * smoothstep(0.0, 1.0, s.frac), params.disk_gain);
        return base + cap * (1.0 - base);
    }
    return base;
}

vec3 stacked_color(float r_t, FoldSample s) {
    uint octaves = octave_count();
    if (octaves == 0u) {
        return vec3(0.0);
    }
    float total = 0.0;
    for (uint o = 0u; o < octaves; ++o) {
        total += octave_contribution(o, s);
    }
    if (total <= 1e-6) {
        return vec3(0.0);
    }
    float blend = params.octave_blend;
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    float start = 0.0;
    for (uint o = 0u; o < octaves; ++o) {
        float share = octave_contribution(o, s) / total;
        float end = start + share;
        float wide = max(0.18 * share, 0.03);
        float softness = mix(0.004, wide, min(blend, 1.0)) + max(blend - 1.0, 0.0) * wide;
        float band = smoothstep(start - softness, start + softness, r_t)
                     * (1.0 - smoothstep(end - softness, end + softness, r_t));
        float position = 0.0;
        if (cqt_bins() > 1u) {
            float last = float(cqt_bins() - 1u);
            position = palette_curve_t(min(float(octave_raw_lo(o, s)) + s.frac, last) / last);
        }
        float strength = mix(0.35, 1.0, sqrt(share));
        sum += spectral_palette(position) * band * strength;
        weight += band * strength;
        start = end;
    }
    if (weight <= 1e-6) {
        return spectral_palette(0.0);
    }
    return sum / weight;
}

float halo_energy(FoldSample s) {
    uint octaves = octave_count();
    float sum = 0.0;
    float weights = 0.0;
    for (uint o = 0u; o < octaves; ++o) {
        float w = float(o + 1u) / float(octaves);
        w = w * w;
        sum += octave_contribution(o, s) * w;
        weights += w;
    }
    if (octaves == 0u || weights <= 1e-6) {
        return s.total_drive;
    }
    return sum / weights;
}

vec3 background(vec2 p, float r) {
    vec3 base = mix(vec3(0.012, 0.016, 0.040), vec3(0.030, 0.018, 0.082), clamp(0.7 * r + 0.12, 0.0, 1.0));
    float v = 1.0 - smoothstep(0.35, 1.30, r);
    return base + vec3(0.020, 0.034, 0.058) * 0.38 * (v * v) + vec3(0.015, 0.018, 0.030) * exp(-2.4 * dot(p, p));
}

void fs_main() {
    if (cqt_audio.freq_bins == 0u || fold_audio.freq_bins == 0u) {
        out_color = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec2 p = uv * 2.0 - 1.0;
    p.x *= globals.resolution.x / max(globals.resolution.y, 1.0);
    float r = length(p);
    // atan(0, 0) is undefined in GLSL; the centre reads as angle 0.
    float angle = (p.x == 0.0 && p.y == 0.0) ? 0.0 : atan(p.y, p.x);
    float angle_t = fract((angle - PI / 2.0) / TAU + 1.0);
    FoldSample s = sample_fold(angle_t * float(fold_bins()) + 0.5);

    float inner = params.inner_radius;
    float es = params.edge_softness;
    float min_outer = max(params.base_radius, inner + 0.02);
    float edge0 = clamp(min_outer + 0.84 * s.edge_drive0, inner + 0.01, 0.97);
    float edge1 = clamp(min_outer + 0.84 * s.edge_drive1, inner + 0.01, 0.97);

    float e = pow(s.total_drive, 0.72);
    float narrowing = params.peak_narrowing * e;
    float concavity = params.spoke_concavity * e;
    float c = 2.0 * s.frac - 1.0;
    float shaped = 0.5 + 0.5 * sign(c) * pow(abs(c), 1.0 + 2.5 * narrowing);
    float outer_shaped = mix(edge0, edge1, shaped);
    float valley = 1.0 - pow(abs(c), 1.0 + 1.2 * concavity);
    float shared_radius = max(min(edge0, edge1) - min_outer, 0.0);
    float dip = shared_radius * valley * 0.22 * concavity;
    float outer = clamp(outer_shaped - dip, inner + 0.01, 0.97);

    float r_t = clamp((r - inner) / max(outer - inner, 1e-4), 0.0, 1.0);
    float outer_mask = 1.0 - smoothstep(outer - es, outer + es, r);
    float inner_mask = smoothstep(inner - es, inner + es, r);
    float disk_mask = outer_mask * inner_mask;
    float core_mask = 1.0 - inner_mask;

    vec3 disk_color = saturate_color(stacked_color(r_t, s), DISK_SATURATION);
    vec3 core_color = saturate_color(spectral_palette(0.0), DISK_SATURATION);

    float h = clamp(halo_energy(s), 0.0, 1.0);
    float ray_length = max(5.0 * es, 0.05) + 0.22 * pow(h, 0.85);
    float ray = 1.0 / (1.0 + pow(max(r - outer, 0.0) / max(ray_length, 1e-3), 1.6));
    float halo = ray * s.total_drive * smoothstep(inner - es, inner + 3.0 * es, r) * params.glow_strength;

    float d = (r - outer) / max(2.2 * es, 0.006);
    float rim = exp(-(d * d)) * s.total_drive * params.bloom_strength;

    float core_radius = max(inner, 0.02);
    float centre_smooth = 1.0 - smoothstep(0.45 * core_radius, core_radius, r);
    float q = r / max(1.25 * core_radius, 0.03);
    float inner_glow = exp(-(q * q) * 1.8);
    float centre_bloom = inner_glow * (0.22 + 0.78 * params.fold_average_drive);

    float body_light = 0.72 + 0.28 * pow(1.0 - r_t, 0.25);
    float core_light = 0.36 + 0.64 * params.fold_average_drive + 0.08 * centre_bloom;
    vec3 halo_color = mix(disk_color, core_color, centre_smooth);

    vec3 color = background(p, r) + core_color * core_mask * core_light
                 + disk_color * disk_mask * body_light * (0.32 + 0.68 * s.total_drive) + halo_color * halo * 0.42
                 + core_color * centre_bloom * 0.55 + vec3(1.0) * rim * 0.16;
    out_color = vec4(color, 1.0);
}
#endif
