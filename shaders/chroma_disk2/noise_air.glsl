// Chroma 2: the background with the noise-air grain, and the roughness tremor skin inside
// the rim. Neither uses wall-clock time: the grain re-rolls on the clock the CPU advances
// at the measured fluctuation rate, and the skin's fringes are static.
#ifdef CORVANITE_FRAGMENT_STAGE

// The grain clock's period in epochs; the CPU wraps the clock at the same period.
const float GRAIN_EPOCHS = 1024.0;

float hash21(vec2 p) {
    return fract(sin(p.x * 127.1 + p.y * 311.7) * 43758.5453123);
}

// The cell displaced by the epoch's point of a golden-ratio lattice folded into 61 x 61;
// epoch 0 has no offset and epoch 1024 lands on epoch 0.
float grain_roll(vec2 cell, float epoch) {
    float wrapped = wgsl_rem(epoch, GRAIN_EPOCHS);
    vec2 offset = fract(wrapped * vec2(0.61803398875, 0.75487766624)) * 61.0;
    return hash21(cell + offset);
}

// A zero-mean grain value: the static speckle, crossfaded toward a re-rolling one by the
// twinkle depth, every cell at its own stagger so the field never strobes as a whole.
float twinkle_speckle(vec2 cell) {
    float static_value = hash21(cell);
#if LAYER_TWINKLE
    float depth = clamp(u.air_texture.z, 0.0, 1.0);
    if (depth <= 0.0001) {
        return static_value - 0.5;
    }
    float stagger = hash21(cell + vec2(41.7, 289.3));
    float clock = u.air_bands.w + stagger;
    float epoch = floor(clock);
    float live = mix(grain_roll(cell, epoch), grain_roll(cell, epoch + 1.0), smootherstep01(fract(clock)));
    return mix(static_value, live, depth) - 0.5;
#else
    return static_value - 0.5;
#endif
}

// The background gradient with the noise air, scaled by the pulse breathing. `px` is the
// pixel position in pixels.
vec3 background_color(vec2 px, float radius) {
    const vec3 deep = vec3(0.008, 0.010, 0.028);
    const vec3 dusk = vec3(0.020, 0.022, 0.060);
    vec3 haze = vec3(0.018, 0.030, 0.055) * exp(-2.5 * radius);
    vec3 bg = mix(deep, dusk, clamp(0.8 * radius, 0.0, 1.0)) + haze;

#if LAYER_GRAIN
    float a = clamp(u.air.x, 0.0, 1.0) * u.air.y;
    if (a > 0.0001) {
        vec3 shares = max(u.air_bands.xyz, vec3(0.0));
        float share_sum = shares.x + shares.y + shares.z;
        // A residue of no measurable mass keeps the middle grain.
        vec3 w = share_sum > 0.0001 ? shares / share_sum : vec3(0.0, 1.0, 0.0);
        // Mixing independent zero-mean fields shrinks their variance; the norm restores it.
        float n = max(length(w), 0.0001);

        vec2 q = vec2(0.891 * px.x + 0.454 * px.y, -0.454 * px.x + 0.891 * px.y);
        float coarse = twinkle_speckle(floor(q / 7.0) + vec2(157.0, 113.0));
        float middle = twinkle_speckle(floor(px / 2.5));
        float fine = twinkle_speckle(floor(px / 1.6) + vec2(311.0, 71.0));
        float grain = (w.x * 0.85 * coarse + w.y * middle + w.z * 1.15 * fine) / n;

        float tilt = clamp(u.air_texture.x, -1.0, 1.0);
        const vec3 warm = vec3(1.16, 1.00, 0.82);
        const vec3 cool = vec3(0.84, 0.96, 1.18);
        vec3 grain_tint = mix(vec3(1.0), warm, max(-tilt, 0.0)) * mix(vec3(1.0), cool, max(tilt, 0.0));

        bg += grain * a * vec3(0.050, 0.055, 0.070) * grain_tint;
        bg += a * vec3(0.014, 0.018, 0.026);
    }
#endif
    return bg * (1.0 + 0.7 * u.air.z);
}

float roughness_profile_bin(uint index) {
    uint b = index % FOLD_BINS;
    return max(u.roughness_profile[b / 4u][b % 4u], 0.0);
}

float roughness_profile_at(float angle_t) {
    float position = fract(angle_t) * float(FOLD_BINS);
    // fract(x) * 144 can round up to 144 itself.
    uint lower = uint(floor(position)) % FOLD_BINS;
    uint upper = (lower + 1u) % FOLD_BINS;
    return mix(roughness_profile_bin(lower), roughness_profile_bin(upper), smootherstep01(fract(position)));
}

// Light and dark fringes in a thin band inside the rim where the sound is rough; zero at
// the rim and outside it.
RoughnessSkin roughness_skin_contribution(float radius, float angle_t, float rim_radius, vec3 rim_color,
                                          float rim_drive) {
    RoughnessSkin none = RoughnessSkin(vec3(0.0), 0.0);
#if LAYER_SKIN
    float amount = clamp(u.fx.x, 0.0, 1.5);
    if (amount <= 0.0001) {
        return none;
    }
    vec2 resolution = globals.resolution;
    float pixel_radius = 2.0 / max(min(resolution.x, resolution.y), 1.0);
    float line_width = max(0.85 * pixel_radius, min(0.0028, 0.18 * max(u.geom.z, 0.002)));

    float inset = rim_radius - radius;
    float clearance = max(0.018, 4.0 * line_width);
    if (inset <= clearance) {
        return none;
    }

    float profile = roughness_profile_at(angle_t);
    float gate = smoothstep(0.015, 0.10, profile);
    float local_shape = min(pow_nonneg(profile, 0.55), 1.8) * gate;
    float local_amount = min(amount * local_shape, 1.5);
    if (local_amount <= 0.0001) {
        return none;
    }

    float desired = 0.056 * sqrt(clamp(local_amount / 1.5, 0.0, 1.0));
    float available = max(rim_radius - u.geom.x - clearance - 2.0 * line_width, 0.0);
    float skin_width = min(desired, available);
    float room_gate = smootherstep01((skin_width - 3.0 * line_width) / max(3.0 * line_width, 0.0001));
    if (room_gate <= 0.0001 || inset >= clearance + skin_width) {
        return none;
    }

    float s = clamp((inset - clearance) / max(skin_width, 0.0001), 0.0, 1.0);
    float envelope = smootherstep01(s / 0.10) * smootherstep01((1.0 - s) / 0.10);
    float between = compact_bell(2.0 * s - 1.0);
    float inner_echo = exp(-sq((s - 0.84) / 0.075)) * envelope;

    float cycles = clamp(skin_width / max(3.2 * pixel_radius, 0.0001), 1.25, 4.5);
    float offset = 0.38 * sin(3.0 * TAU * angle_t) + 0.16 * sin(7.0 * TAU * angle_t);
    float wave = cos(TAU * cycles * s + offset);
    float bright = sq(max(wave, 0.0)) * between;
    float dark = sq(max(-wave, 0.0)) * between;

    vec3 pearl = mix(saturate_color(rim_color, 0.68), vec3(0.92, 0.95, 1.0), 0.50);
    float rim_presence = smootherstep01(clamp(rim_drive / 0.12, 0.0, 1.0));
    float gain = local_amount * room_gate * rim_presence;

    RoughnessSkin skin;
    skin.light = pearl * gain * (0.32 * inner_echo + 0.15 * bright);
    skin.shade = clamp(0.20 * gain * dark, 0.0, 0.20);
    return skin;
#else
    return none;
#endif
}

#endif
