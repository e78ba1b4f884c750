// Capture blit: copies the captured frame onto the window surface (nearest filtering of a
// texture of the same size: an exact copy, top row at the top). Needs post/texture_copy.glsl.
#ifdef CORVANITE_FRAGMENT_STAGE
layout(binding = 0) uniform sampler2D captured_frame;
void fs_main() { copy_texture(captured_frame); }
#endif
