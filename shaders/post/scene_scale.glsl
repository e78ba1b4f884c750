// Scene scale: enlarges a scene drawn at a reduced size to the full target (linear
// filtering through the sampler, clamped to the edge). Needs post/texture_copy.glsl.
#ifdef CORVANITE_FRAGMENT_STAGE
layout(binding = 0) uniform sampler2D texture_scene;
void fs_main() { copy_texture(texture_scene); }
#endif
