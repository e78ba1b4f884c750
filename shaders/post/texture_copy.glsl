// Texture copy: the colour of a source texture at this fragment's texture coordinates,
// level 0. The sampler bound with the texture decides the filtering. Shared by the scene
// scale and capture blit passes, which each declare their own texture binding.
#ifdef CORVANITE_FRAGMENT_STAGE
in vec2 v_uv;
layout(location = 0) out vec4 out_color;
void copy_texture(sampler2D source) { out_color = textureLod(source, v_uv, 0.0); }
#endif
