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

// The palette stops and their steps; a colour of segment k is stop k + step k * (5 x - k).
const vec3 PALETTE_RED = vec3(0.98, 0.24, 0.16);
const vec3 PALETTE_ORANGE = vec3(1.00, 0.59, 0.12);
const vec3 PALETTE_YELLOW = vec3(0.96, 0.87, 0.26);
const vec3 PALETTE_GREEN = vec3(0.22, 0.83, 0.56);
const vec3 PALETTE_BLUE = vec3(0.12, 0.63, 0.97);
const vec3 PALETTE_VIOLET = vec3(0.58, 0.31, 0.95);

float palette_ramp(float x, float k) {
    return clamp(5.0 * x - k, 0.0, 1.0);
}

// spectral_palette(unfolded_palette_t(absolute_bin_for(o, angle_t))) for octaves 1 to 7.
// Each octave's palette coordinate stays inside known segments (octaves 1-2: red-orange;
// 3: up to yellow; 4: orange to blue; 5: green to violet; 6-7: blue-violet), so only their
// ramps are summed; octave 0 is all red and octave 8 all violet.
vec3 octave_palette(uint octave, float angle_t) {
    float x = unfolded_palette_t(absolute_bin_for(octave, angle_t));
    if (octave <= 2u) {
        return PALETTE_RED + (PALETTE_ORANGE - PALETTE_RED) * palette_ramp(x, 0.0);
    }
    if (octave == 3u) {
        return PALETTE_RED + (PALETTE_ORANGE - PALETTE_RED) * palette_ramp(x, 0.0)
               + (PALETTE_YELLOW - PALETTE_ORANGE) * palette_ramp(x, 1.0);
    }
    if (octave == 4u) {
        return PALETTE_ORANGE + (PALETTE_YELLOW - PALETTE_ORANGE) * palette_ramp(x, 1.0)
               + (PALETTE_GREEN - PALETTE_YELLOW) * palette_ramp(x, 2.0)
               + (PALETTE_BLUE - PALETTE_GREEN) * palette_ramp(x, 3.0);
    }
    if (octave == 5u) {
        return PALETTE_GREEN + (PALETTE_BLUE - PALETTE_GREEN) * palette_ramp(x, 3.0)
               + (PALETTE_VIOLET - PALETTE_BLUE) * palette_ramp(x, 4.0);
    }
    return PALETTE_BLUE + (PALETTE_VIOLET - PALETTE_BLUE) * palette_ramp(x, 4.0);
}

// One octave's band [a, a + share] of the ring coordinate, added to the colour sums.
void add_octave_band(float share, vec3 palette, float ring_t, inout float a, inout vec3 color, inout float weight) {
    float soft = max(u.geom.w * share, 0.012);
    float inverse_width = 0.5 / soft;
    float rise = clamp((ring_t - (a - soft)) * inverse_width, 0.0, 1.0);
    float fall = clamp((ring_t - (a + share - soft)) * inverse_width, 0.0, 1.0);
    float mask = rise * rise * (3.0 - 2.0 * rise) * (1.0 - fall * fall * (3.0 - 2.0 * fall));
    float strength = 0.1 + 0.9 * sqrt(share);
    color += palette * (mask * strength);
    weight += mask * strength;
    a += share;
}

vec3 sample_helical_color(AngleSample s, float ring_t, float angle_t) {
    // A NaN sum also yields black.
    if (wgsl_is_nan(s.drive_sum) || s.drive_sum <= 0.0) {
        return vec3(0.0);
    }
    float inverse_sum = 1.0 / s.drive_sum;
    vec4 share_low = s.drive_low * inverse_sum;
    vec4 share_high = s.drive_high * inverse_sum;
    vec3 color = vec3(0.0);
    float weight = 0.0;
    float a = 0.0;
    add_octave_band(share_low.x, PALETTE_RED, ring_t, a, color, weight);
    add_octave_band(share_low.y, octave_palette(1u, angle_t), ring_t, a, color, weight);
    add_octave_band(share_low.z, octave_palette(2u, angle_t), ring_t, a, color, weight);
    add_octave_band(share_low.w, octave_palette(3u, angle_t), ring_t, a, color, weight);
    add_octave_band(share_high.x, octave_palette(4u, angle_t), ring_t, a, color, weight);
    add_octave_band(share_high.y, octave_palette(5u, angle_t), ring_t, a, color, weight);
    add_octave_band(share_high.z, octave_palette(6u, angle_t), ring_t, a, color, weight);
    add_octave_band(share_high.w, octave_palette(7u, angle_t), ring_t, a, color, weight);
    add_octave_band(s.drive_top * inverse_sum, PALETTE_VIOLET, ring_t, a, color, weight);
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
