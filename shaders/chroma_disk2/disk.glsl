// Chroma 2: sampling the helix at a pixel's angle, the helical colour field and the rays.
//
// What depends on the angle alone comes from the per-frame angle table (angle_table.hpp):
// per fold bin, the fold energy as a cubic in the position inside the bin, the drives of
// octaves 0 to 7 as exp2 of a line in that position, and the halo's angular support. A
// pixel reads six vectors and two helix values of its bin instead of summing the octaves
// of four bins, and the
// values are those of the definitions: the helix is linear inside a fold bin, and the fold
// curve is the Catmull-Rom cubic through the bin's neighbours.
#ifdef CORVANITE_FRAGMENT_STAGE

struct AngleSample {
    vec4 drive_low;   // octaves 0-3
    vec4 drive_high;  // octaves 4-7
    float drive_top;  // octave 8
    float drive_sum;
    float halo_energy;
};

struct FoldGeometrySample {
    float edge_frac;
    vec4 curve;           // energy = x + t (y + t (z + t w)) at position t in the bin
    float support_below;  // mean drive of the bins before, at and after the pixel's
    float support_above;  // mean drive of the bin at the pixel's and the two after it
};

// The fold bin of an angle: fold_pos is at least 0, so the truncating remainder is the
// floored one; an angle of exactly one turn lands on bin 0.
int fold_bin_of(float angle_t) {
    return int(wgsl_rem(floor(float(FOLD_BINS) * angle_t), float(FOLD_BINS)));
}

float audio_drive(float raw) {
    return 1.0 - exp(-max(raw, 0.0) * max(u.style.z, 0.0));
}

float absolute_bin_for(uint octave, float angle_t) {
    return min((float(octave) + angle_t) * float(FOLD_BINS), float(TOTAL_BINS - 1u));
}

float fold_energy_at(FoldGeometrySample s, float t_in) {
    float t = clamp(t_in, 0.0, 1.0);
    return max(s.curve.x + t * (s.curve.y + t * (s.curve.z + t * s.curve.w)), 0.0);
}

FoldGeometrySample sample_fold_geometry(float angle_t, uint bin0) {
    FoldGeometrySample s;
    s.edge_frac = fract(float(FOLD_BINS) * angle_t);
    s.curve = table.fold_curve[bin0];
    vec4 support = table.octave_terms[5u * bin0 + 4u];
    s.support_below = support.x;
    s.support_above = support.y;
    return s;
}

// Octave o's audio drive at position t of the bin: 1 - exp(-gain * max(helix, 0)), the
// helix being the line between the bin's two neighbouring helix values. The top octave is
// read from the helix itself (its last bin has no upper neighbour).
AngleSample sample_signal(uint bin0, float t) {
    uint row = 5u * bin0;
    uint top = FOLD_BINS * (OCTAVES - 1u) + bin0;
    AngleSample s;
    s.drive_low = vec4(1.0) - exp2(min(table.octave_terms[row] + table.octave_terms[row + 2u] * t, vec4(0.0)));
    s.drive_high = vec4(1.0) - exp2(min(table.octave_terms[row + 1u] + table.octave_terms[row + 3u] * t, vec4(0.0)));
    s.drive_top = audio_drive(mix(helix[top], helix[min(top + 1u, TOTAL_BINS - 1u)], t));
    s.drive_sum = dot(s.drive_low, vec4(1.0)) + dot(s.drive_high, vec4(1.0)) + s.drive_top;
    // ((o + 1) / 9)^2 per octave.
    const vec4 halo_low = vec4(1.0, 4.0, 9.0, 16.0) / 81.0;
    const vec4 halo_high = vec4(25.0, 36.0, 49.0, 64.0) / 81.0;
    s.halo_energy = dot(s.drive_low, halo_low) + dot(s.drive_high, halo_high) + s.drive_top;
    return s;
}

vec3 sample_helical_color(AngleSample s, float ring_t, float angle_t) {
    // A NaN sum also yields black.
    if (wgsl_is_nan(s.drive_sum) || s.drive_sum <= 0.0) {
        return vec3(0.0);
    }
    float inverse_sum = 1.0 / s.drive_sum;
    float share[OCTAVES];
    share[0] = s.drive_low.x * inverse_sum;
    share[1] = s.drive_low.y * inverse_sum;
    share[2] = s.drive_low.z * inverse_sum;
    share[3] = s.drive_low.w * inverse_sum;
    share[4] = s.drive_high.x * inverse_sum;
    share[5] = s.drive_high.y * inverse_sum;
    share[6] = s.drive_high.z * inverse_sum;
    share[7] = s.drive_high.w * inverse_sum;
    share[8] = s.drive_top * inverse_sum;
    // Octave o's band spans [a, a + share] of the ring coordinate with soft edges; outside
    // [a - soft, a + share + soft] its mask is exactly 0. Only the octaves from the first to
    // the last band that holds ring_t are summed, in order, so the sums are those of all nine.
    uint first = OCTAVES;
    uint last = 0u;
    float a_first = 0.0;
    float a = 0.0;
    for (uint o = 0u; o < OCTAVES; o++) {
        float soft = max(u.geom.w * share[o], 0.012);
        if (ring_t > a - soft && ring_t < a + share[o] + soft) {
            if (first == OCTAVES) {
                first = o;
                a_first = a;
            }
            last = o;
        }
        a += share[o];
    }
    vec3 color = vec3(0.0);
    float weight = 0.0;
    a = a_first;
    for (uint o = first; o <= last && o < OCTAVES; o++) {
        float soft = max(u.geom.w * share[o], 0.012);
        float inverse_width = 0.5 / soft;
        float rise = clamp((ring_t - (a - soft)) * inverse_width, 0.0, 1.0);
        float fall = clamp((ring_t - (a + share[o] - soft)) * inverse_width, 0.0, 1.0);
        float mask = rise * rise * (3.0 - 2.0 * rise) * (1.0 - fall * fall * (3.0 - 2.0 * fall));
        float strength = 0.1 + 0.9 * sqrt(share[o]);
        color += spectral_palette(unfolded_palette_t(absolute_bin_for(o, angle_t))) * (mask * strength);
        weight += mask * strength;
        a += share[o];
    }
    if (wgsl_is_nan(weight) || weight <= 0.0) {
        return vec3(0.0);
    }
    return color / weight;
}

float ray_boost(float angle_bins) {
    float boost = 0.0;
#if LAYER_RAYS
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
#endif
    return boost * u.fx.w;
}

#endif
