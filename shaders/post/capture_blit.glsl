// Capture blit: copies the captured frame onto the window surface (nearest filtering of a
// texture of the same size: an exact copy, top row at the top).
#ifdef CORVANITE_FRAGMENT_STAGE
layout(binding = 0) uniform sampler2D captured_frame;
in vec2 v_uv;
layout(location = 0) out vec4 out_color;
void fs_main() { out_color = textureLod(captured_frame, v_uv, 0.0); }
#endif
