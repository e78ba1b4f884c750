// One triangle that covers the target: clip positions (-1,-3), (3,1), (-1,1). Texture
// coordinates are GL's: u left to right, v bottom to top, so the target's rows map onto
// the source texture's rows in GL order.
#ifdef CORVANITE_VERTEX_STAGE
out vec2 v_uv;
void vs_main() {
    const vec2 positions[3] = vec2[3](vec2(-1.0, -3.0), vec2(3.0, 1.0), vec2(-1.0, 1.0));
    vec2 p = positions[gl_VertexID];
    gl_Position = vec4(p, 0.0, 1.0);
    v_uv = p * 0.5 + 0.5;
}
#endif
