// Helpers with WGSL's meaning where GLSL's built-ins differ or leave the result undefined.
// Each has a probe test against a C++ reference (tests/e2e/gpu/wgsl_compat_test.cpp).

// NaN test on the bits (a compiler may fold `x != x`).
bool wgsl_is_nan(float x) { return (floatBitsToUint(x) & 0x7fffffffu) > 0x7f800000u; }

// WGSL `%` on floats truncates: x - y * trunc(x / y) (GLSL `mod` floors).
float wgsl_rem(float x, float y) { return x - y * trunc(x / y); }
vec2 wgsl_rem(vec2 x, vec2 y) { return x - y * trunc(x / y); }
vec3 wgsl_rem(vec3 x, vec3 y) { return x - y * trunc(x / y); }

// WGSL `%` on i32: the sign follows the dividend; a zero divisor gives 0 (GLSL leaves
// negative operands undefined).
int wgsl_rem(int x, int y) {
    if (y == 0) {
        return 0;
    }
    int r = int(uint(abs(x)) % uint(abs(y)));
    return x < 0 ? -r : r;
}

// WGSL `round` rounds halves to even.
float wgsl_round(float x) { return roundEven(x); }

// WGSL `u32(f32)` and `i32(f32)` saturate (NaN gives 0); GLSL leaves out-of-range values undefined.
uint wgsl_u32(float x) {
    if (wgsl_is_nan(x) || x <= 0.0) {
        return 0u;
    }
    return x >= 4294967040.0 ? 4294967040u : uint(x);
}
int wgsl_i32(float x) {
    if (wgsl_is_nan(x)) {
        return 0;
    }
    return int(clamp(x, -2147483648.0, 2147483520.0));
}

// WGSL `clamp` on floats is min(max(x, lo), hi), also when lo > hi (GLSL: undefined).
float wgsl_clamp(float x, float lo, float hi) { return min(max(x, lo), hi); }

