// Chroma 2: sampling the helix at a pixel's angle, the helical colour field and the rays.
#ifdef CORVANITE_FRAGMENT_STAGE

struct AngleSample {
    float octave_drive[OCTAVES];
    float drive_sum;
    float halo_energy;
};

struct FoldGeometrySample {
    float edge_frac;
    float energy_m1;
    float energy_0;
    float energy_1;
    float energy_2;
};

float audio_drive(float raw) {
    return 1.0 - exp(-max(raw, 0.0) * max(u.style.z, 0.0));
}

float sample_unfolded_signal(float abs_bin) {
    float last = float(TOTAL_BINS - 1u);
    float b = clamp(abs_bin, 0.0, last);
    float lower = floor(b);
    uint bin0 = uint(lower);
    uint bin1 = min(bin0 + 1u, TOTAL_BINS - 1u);
    return mix(helix[bin0], helix[bin1], b - lower);
}

float absolute_bin_for(uint octave, float angle_t) {
    return min((float(octave) + angle_t) * float(FOLD_BINS), float(TOTAL_BINS - 1u));
}

float sample_fold_bin(uint bin) {
    float sum = 0.0;
    for (uint o = 0u; o < OCTAVES; o++) {
        sum += helix[min(FOLD_BINS * o + bin, TOTAL_BINS - 1u)];
    }
    return sum;
}

float fold_energy_at(FoldGeometrySample s, float t) {
    return max(catmull_rom_1d(s.energy_m1, s.energy_0, s.energy_1, s.energy_2, t), 0.0);
}

AngleSample sample_signal(float angle_t) {
    AngleSample s;
    s.drive_sum = 0.0;
    s.halo_energy = 0.0;
    for (uint o = 0u; o < OCTAVES; o++) {
        float drive = audio_drive(sample_unfolded_signal(absolute_bin_for(o, angle_t)));
        s.octave_drive[o] = drive;
        s.drive_sum += drive;
        s.halo_energy += drive * sq(float(o + 1u) / 9.0);
    }
    return s;
}

FoldGeometrySample sample_fold_geometry(float angle_t) {
    float fold_pos = float(FOLD_BINS) * angle_t;
    // fold_pos is at least 0, so the truncating remainder is the floored one; an angle of
    // exactly one turn lands on bin 0.
    int bin0 = int(trunc_mod(floor(fold_pos), float(FOLD_BINS)));
    FoldGeometrySample s;
    s.edge_frac = fract(fold_pos);
    s.energy_m1 = sample_fold_bin(uint(wrap_fold_bin_i(bin0 - 1)));
    s.energy_0 = sample_fold_bin(uint(bin0));
    s.energy_1 = sample_fold_bin(uint(wrap_fold_bin_i(bin0 + 1)));
    s.energy_2 = sample_fold_bin(uint(wrap_fold_bin_i(bin0 + 2)));
    return s;
}

vec3 sample_helical_color(AngleSample s, float ring_t, float angle_t) {
    // Written so that a NaN sum also yields black.
    if (!(s.drive_sum > 0.0)) {
        return vec3(0.0);
    }
    vec3 color = vec3(0.0);
    float weight = 0.0;
    float a = 0.0;
    for (uint o = 0u; o < OCTAVES; o++) {
        float share = s.octave_drive[o] / s.drive_sum;
        float soft = max(u.geom.w * share, 0.012);
        float mask = smoothstep_ordered(a - soft, a + soft, ring_t)
                     * (1.0 - smoothstep_ordered(a + share - soft, a + share + soft, ring_t));
        float strength = 0.1 + 0.9 * sqrt(share);
        color += spectral_palette(unfolded_palette_t(absolute_bin_for(o, angle_t))) * mask * strength;
        weight += mask * strength;
        a += share;
    }
    if (!(weight > 0.0)) {
        return vec3(0.0);
    }
    return color / weight;
}

float ray_boost(float angle_bins) {
    float boost = 0.0;
    uint n = min(count_of(u.counts.z), 4u);
    for (uint i = 0u; i < n; i++) {
        vec4 ray = u.rays[i];
        if (!(ray.y > 0.0001)) {
            continue;
        }
        float pos = fract(ray.x / float(FOLD_BINS)) * float(FOLD_BINS);
        float d = wrap_to_nearest_turn(angle_bins - pos, float(FOLD_BINS));
        boost += ray.y * exp(-sq(d / max(ray.z, 0.3)));
    }
    return boost * u.fx.w;
}

#endif
