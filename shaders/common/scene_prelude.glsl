// Shared global uniforms for scene shaders.
// Group 0 of every scene pipeline layout is the globals bind group, so this block is
// uniform binding 0; the scene's own bindings follow it.
layout(std140, binding = 0) uniform GlobalUniforms {
    float time;        // seconds of accumulated frame time
    float delta_time;  // seconds since the previous frame
    vec2 resolution;   // size of the target the scene draws into, in pixels
} globals;

// Window-space position with the origin at the top-left corner, y downwards (GL's
// gl_FragCoord has its origin at the bottom-left).
vec2 frag_coord_top_left(vec4 frag_coord) {
    return vec2(frag_coord.x, globals.resolution.y - frag_coord.y);
}
