// Scene scale: enlarges a scene drawn at a reduced size to the full target (linear
// filtering through the sampler, clamped to the edge).
#ifdef CORVANITE_FRAGMENT_STAGE
layout(binding = 0) uniform sampler2D texture_scene;
in vec2 v_uv;
layout(location = 0) out vec4 out_color;
void fs_main() { out_color = textureLod(texture_scene, v_uv, 0.0); }
#endif
