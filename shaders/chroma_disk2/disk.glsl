// Chroma 2: sampling the helix at a pixel's angle, the helical colour field and the rays.
//
// A pixel reads the helix at nine octaves of its pitch class twice: the octave signal
// (two neighbouring bins per octave) and the fold geometry (four fold bins summed over the
// octaves). Storage reads with a different index in every pixel are the costliest part of
// the picture on a software rasterizer, so each pixel reads its 36 fold-geometry values
// once (`HelixWindow`) and the signal takes its bins from them; a bin outside the window is
// read from the helix. The values, and so the picture, are those of reading each bin where
// the definitions read it.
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

struct HelixWindow {
    uint fold_bins[4];  // bin0 - 1, bin0, bin0 + 1, bin0 + 2, each wrapped to 0..143
    float value[OCTAVES][4];  // helix[min(144 o + fold_bins[j], 1295)]
};

HelixWindow load_helix_window(int bin0) {
    HelixWindow w;
    w.fold_bins[0] = uint(wrap_fold_bin_i(bin0 - 1));
    w.fold_bins[1] = uint(bin0);
    w.fold_bins[2] = uint(wrap_fold_bin_i(bin0 + 1));
    w.fold_bins[3] = uint(wrap_fold_bin_i(bin0 + 2));
    for (uint o = 0u; o < OCTAVES; o++) {
        for (uint j = 0u; j < 4u; j++) {
            w.value[o][j] = helix[min(FOLD_BINS * o + w.fold_bins[j], TOTAL_BINS - 1u)];
        }
    }
    return w;
}

// helix[index], taken from the window when octave `o` of it holds that bin.
float helix_in_window(HelixWindow w, uint o, uint index) {
    for (uint j = 0u; j < 4u; j++) {
        if (min(FOLD_BINS * o + w.fold_bins[j], TOTAL_BINS - 1u) == index) {
            return w.value[o][j];
        }
    }
    return helix[index];
}

// The fold bin of an angle: fold_pos is at least 0, so the truncating remainder is the
// floored one; an angle of exactly one turn lands on bin 0.
int fold_bin_of(float angle_t) {
    return int(wgsl_rem(floor(float(FOLD_BINS) * angle_t), float(FOLD_BINS)));
}

float audio_drive(float raw) {
    return 1.0 - exp(-max(raw, 0.0) * max(u.style.z, 0.0));
}

// The helix at an absolute position, for octave `o` of the window.
float sample_unfolded_signal(float abs_bin, HelixWindow w, uint o) {
    float last = float(TOTAL_BINS - 1u);
    float b = clamp(abs_bin, 0.0, last);
    float lower = floor(b);
    uint bin0 = uint(lower);
    uint bin1 = min(bin0 + 1u, TOTAL_BINS - 1u);
    return mix(helix_in_window(w, o, bin0), helix_in_window(w, o, bin1), b - lower);
}

float absolute_bin_for(uint octave, float angle_t) {
    return min((float(octave) + angle_t) * float(FOLD_BINS), float(TOTAL_BINS - 1u));
}

// The sum over the nine octaves of fold bin `fold_bins[j]` of the window.
float sample_fold_bin(HelixWindow w, uint j) {
    float sum = 0.0;
    for (uint o = 0u; o < OCTAVES; o++) {
        sum += w.value[o][j];
    }
    return sum;
}

float fold_energy_at(FoldGeometrySample s, float t) {
    return max(catmull_rom_1d(s.energy_m1, s.energy_0, s.energy_1, s.energy_2, t), 0.0);
}

AngleSample sample_signal(float angle_t, HelixWindow w) {
    AngleSample s;
    s.drive_sum = 0.0;
    s.halo_energy = 0.0;
    for (uint o = 0u; o < OCTAVES; o++) {
        float drive = audio_drive(sample_unfolded_signal(absolute_bin_for(o, angle_t), w, o));
        s.octave_drive[o] = drive;
        s.drive_sum += drive;
        s.halo_energy += drive * sq(float(o + 1u) / 9.0);
    }
    return s;
}

FoldGeometrySample sample_fold_geometry(float angle_t, HelixWindow w) {
    FoldGeometrySample s;
    s.edge_frac = fract(float(FOLD_BINS) * angle_t);
    s.energy_m1 = sample_fold_bin(w, 0u);
    s.energy_0 = sample_fold_bin(w, 1u);
    s.energy_1 = sample_fold_bin(w, 2u);
    s.energy_2 = sample_fold_bin(w, 3u);
    return s;
}

vec3 sample_helical_color(AngleSample s, float ring_t, float angle_t) {
    // A NaN sum also yields black.
    if (wgsl_is_nan(s.drive_sum) || s.drive_sum <= 0.0) {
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
    if (wgsl_is_nan(weight) || weight <= 0.0) {
        return vec3(0.0);
    }
    return color / weight;
}

float ray_boost(float angle_bins) {
    float boost = 0.0;
    uint n = min(wgsl_u32(u.counts.z), 4u);
    for (uint i = 0u; i < n; i++) {
        vec4 ray = u.rays[i];
        if (wgsl_is_nan(ray.y) || ray.y <= 0.0001) {
            continue;
        }
        float pos = fract(ray.x / float(FOLD_BINS)) * float(FOLD_BINS);
        float d = wrap_to_nearest_turn(angle_bins - pos, float(FOLD_BINS));
        boost += ray.y * exp(-sq(d / max(ray.z, 0.3)));
    }
    return boost * u.fx.w;
}

#endif
