#pragma once
// The byte images of the Chroma 2 shader's two buffers.
//
// `SceneUniforms` is the std140 uniform block `u` of the shader (binding 1 of the scene's
// group): 20336 bytes, every member one vec4 or an array of vec4 with a 16-byte stride, so
// the C++ record and the GLSL block have the same layout byte for byte. The static_asserts
// below pin every offset; the shader's own declaration is checked against this record in
// the render tests. The helix is a std430 storage array of 1296 floats (binding 0).
//
// Lanes the CPU packs but the shader does not read are written as 0. Counts are whole
// numbers stored as floats.

#include <array>
#include <cstddef>
#include <cstdint>

#include "scene/chroma_disk2/chroma2_slots.hpp"

namespace corvanite {

// Octaves of the helix (kFoldBins bins each, one turn of the disk) and the sizes of the
// block's arrays; the shader receives the same numbers as injected constants.
inline constexpr std::size_t kHelixOctaves = 9;
inline constexpr std::size_t kRoughnessProfileVecs = kFoldBins / 4;  // 36
inline constexpr std::size_t kMaxRays = 4;
inline constexpr std::size_t kGlintsPerTrace = 3;
inline constexpr std::size_t kOnsetProfileVecs = kOnsetBloomSlots * kFoldBins;  // 1152

// One std140 vec4.
struct alignas(16) UniformVec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    friend bool operator==(const UniformVec4&, const UniformVec4&) = default;
};

// Lane i (0 x, 1 y, 2 z, 3 w) of a vec4.
constexpr float& uniform_lane(UniformVec4& v, std::size_t i) {
    switch (i & 3u) {
        case 0: return v.x;
        case 1: return v.y;
        case 2: return v.z;
        default: return v.w;
    }
}
constexpr float uniform_lane(const UniformVec4& v, std::size_t i) { return uniform_lane(const_cast<UniformVec4&>(v), i); }

struct SceneUniforms {
    UniformVec4 geom;         // inner radius, base radius, edge softness, band softness
    UniformVec4 style;        // peak narrowing, glow strength, effective gain, fold-average drive
    UniformVec4 root;         // root position (bins), fusion, root layer gain, presence
    UniformVec4 air;          // noisiness, air strength, pulse level, temperature shift
    UniformVec4 air_bands;    // low, mid, high register shares, grain clock (cycles)
    UniformVec4 air_texture;  // register tilt, 0, twinkle depth, 0
    UniformVec4 fx;           // tremor, brace, bloom, ray strengths
    UniformVec4 counts;       // dyads, onset blooms, rays, attack traces
    std::array<UniformVec4, kDyadTrackSlots> dyads;
    std::array<UniformVec4, kOnsetBloomSlots> onset_blooms;
    std::array<UniformVec4, kOnsetBloomSlots> onset_bloom_traits;
    std::array<UniformVec4, kMaxRays> rays;
    std::array<UniformVec4, kRoughnessProfileVecs> roughness_profile;  // fold bin b: lane b % 4 of vec b / 4
    UniformVec4 onset_profile_tuning;  // spectrum memory, chroma inheritance, melodic-current strength, 0
    std::array<UniformVec4, kOnsetProfileVecs> onset_profiles;  // bloom i, fold bin b at 144 i + b
    std::array<UniformVec4, kAttackTraceSlots> attack_traces;
    std::array<UniformVec4, kAttackTraceSlots * kGlintsPerTrace> attack_glints;
    UniformVec4 current_shape;
    UniformVec4 current_form;
    UniformVec4 current_motion;
    UniformVec4 current_color;
    UniformVec4 current_material;
    UniformVec4 halo_shape;  // emission ramp, angular support, 0, 0
};

inline constexpr std::size_t kSceneUniformsBytes = 20336;
inline constexpr std::size_t kHelixBufferBytes = kFoldBins * kHelixOctaves * sizeof(float);  // 5184

static_assert(sizeof(UniformVec4) == 16);
static_assert(offsetof(SceneUniforms, geom) == 0);
static_assert(offsetof(SceneUniforms, style) == 16);
static_assert(offsetof(SceneUniforms, root) == 32);
static_assert(offsetof(SceneUniforms, air) == 48);
static_assert(offsetof(SceneUniforms, air_bands) == 64);
static_assert(offsetof(SceneUniforms, air_texture) == 80);
static_assert(offsetof(SceneUniforms, fx) == 96);
static_assert(offsetof(SceneUniforms, counts) == 112);
static_assert(offsetof(SceneUniforms, dyads) == 128);
static_assert(offsetof(SceneUniforms, onset_blooms) == 384);
static_assert(offsetof(SceneUniforms, onset_bloom_traits) == 512);
static_assert(offsetof(SceneUniforms, rays) == 640);
static_assert(offsetof(SceneUniforms, roughness_profile) == 704);
static_assert(offsetof(SceneUniforms, onset_profile_tuning) == 1280);
static_assert(offsetof(SceneUniforms, onset_profiles) == 1296);
static_assert(offsetof(SceneUniforms, attack_traces) == 19728);
static_assert(offsetof(SceneUniforms, attack_glints) == 19856);
static_assert(offsetof(SceneUniforms, current_shape) == 20240);
static_assert(offsetof(SceneUniforms, current_form) == 20256);
static_assert(offsetof(SceneUniforms, current_motion) == 20272);
static_assert(offsetof(SceneUniforms, current_color) == 20288);
static_assert(offsetof(SceneUniforms, current_material) == 20304);
static_assert(offsetof(SceneUniforms, halo_shape) == 20320);
static_assert(sizeof(SceneUniforms) == kSceneUniformsBytes);
static_assert(kHelixBufferBytes == 5184);

}  // namespace corvanite
