// Chroma 2: shared helpers of every layer of the disk shader.
//
// WGSL's meanings for remainders, rounding, conversions and clamping come from the shared
// chunk common/wgsl_compat.glsl, joined ahead of this one; the helpers below add the traps
// of their own (smoothstep with equal edges, powers of a zero or negative base, atan2 at
// the origin). Each has a probe test against a C++ reference.

const float TAU = 6.28318530718;
const float PI = 3.14159265359;
const float DISK_SATURATION = 1.9;

// Hermite step; equal or reversed edges give a hard step at `edge0` instead of GLSL's
// undefined result.
float smoothstep_ordered(float edge0, float edge1, float x) {
    if (!(edge1 > edge0)) {
        return x < edge0 ? 0.0 : 1.0;
    }
    float t = clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// pow for a base that may be negative or zero: the base is taken as max(x, 0) and
// 0^y gives 0 for y > 0.
float pow_nonneg(float x, float y) {
    float b = max(x, 0.0);
    return b > 0.0 ? pow(b, y) : 0.0;
}

// atan2 with atan2(0, 0) = 0 (GLSL leaves it undefined).
float atan2_total(float y, float x) {
    if (x == 0.0 && y == 0.0) {
        return 0.0;
    }
    return atan(y, x);
}

float smootherstep01(float x) {
    float t = clamp(x, 0.0, 1.0);
    return t * t * t * (t * (6.0 * t - 15.0) + 10.0);
}

float sq(float x) {
    return x * x;
}

float compact_bell(float x) {
    float b = max(1.0 - x * x, 0.0);
    return b * b;
}

// compact_bell(x) given x * x: a bell of a distance needs no square root.
float bell_of_squared(float x_sq) {
    float b = max(1.0 - x_sq, 0.0);
    return b * b;
}

float unfolded_palette_t(float abs_bin) {
    if (abs_bin <= 144.0) {
        return 0.0;
    }
    if (abs_bin >= 1152.0) {
        return 1.0;
    }
    return smootherstep01((abs_bin - 144.0) / 1008.0);
}

// Linear interpolation between the six stops at 0, 0.2, ..., 1, written as stop 0 plus
// each segment's step times clamp(5 x - k, 0, 1): inside x's segment that is the same
// interpolation, and a software rasterizer (which runs every branch) evaluates one
// expression instead of five.
vec3 spectral_palette(float t) {
    const vec3 red = vec3(0.98, 0.24, 0.16);
    const vec3 orange = vec3(1.00, 0.59, 0.12);
    const vec3 yellow = vec3(0.96, 0.87, 0.26);
    const vec3 green = vec3(0.22, 0.83, 0.56);
    const vec3 blue = vec3(0.12, 0.63, 0.97);
    const vec3 violet = vec3(0.58, 0.31, 0.95);
    float x = clamp(t, 0.0, 1.0) * 5.0;
    return red + (orange - red) * clamp(x, 0.0, 1.0) + (yellow - orange) * clamp(x - 1.0, 0.0, 1.0)
           + (green - yellow) * clamp(x - 2.0, 0.0, 1.0) + (blue - green) * clamp(x - 3.0, 0.0, 1.0)
           + (violet - blue) * clamp(x - 4.0, 0.0, 1.0);
}

vec3 saturate_color(vec3 c, float s) {
    float luma = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    return vec3(luma) + (c - vec3(luma)) * s;
}

// ((bin mod 144) + 144) mod 144 for a signed bin, with WGSL's truncating remainder.
int wrap_fold_bin_i(int bin) {
    int n = int(FOLD_BINS);
    return wgsl_rem(wgsl_rem(bin, n) + n, n);
}

float catmull_rom_1d(float p0, float p1, float p2, float p3, float t_in) {
    float t = clamp(t_in, 0.0, 1.0);
    float t2 = t * t;
    float t3 = t2 * t;
    return 0.5 * (2.0 * p1 + (p2 - p0) * t + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * t2
                  + (3.0 * p1 - p0 - 3.0 * p2 + p3) * t3);
}

// d wrapped to the nearest turn of `period`; halves round to even.
float wrap_to_nearest_turn(float d, float period) {
    return d - wgsl_round(d / period) * period;
}

// The lowest set slot of `bits`, cleared from it: the angle table's per-bin masks are
// walked in slot order with it, so every sum keeps its order.
uint take_lowest_slot(inout uint bits) {
    uint slot = uint(findLSB(bits));
    bits &= bits - 1u;
    return slot;
}
