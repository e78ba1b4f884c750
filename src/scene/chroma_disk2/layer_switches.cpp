#include "scene/chroma_disk2/layer_switches.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace corvanite {

namespace {

// WGSL's float-to-u32 conversion is nonzero exactly from 1 up (NaN and below 1 give 0).
bool counts_some(float count) {
    return count >= 1.0f;
}

// GLSL's clamp as the shader evaluates it, min(max(x, lo), hi).
float clamp_glsl(float x, float lo, float hi) {
    return std::min(std::max(x, lo), hi);
}

}  // namespace

// Each test is the shader's own early return negated, so a value the shader would not
// return early on (NaN among them) keeps its layer on.
std::uint32_t frame_layer_switches(const SceneUniforms& u, const AngleTable& table) {
    std::uint32_t on = 0;
    if (counts_some(u.counts.z)) {
        on |= kLayerRays;
    }
    if (clamp_glsl(u.air.x, 0.0f, 1.0f) * u.air.y > 0.0001f) {
        on |= kLayerGrain;
        if (!(clamp_glsl(u.air_texture.z, 0.0f, 1.0f) <= 0.0001f)) {
            on |= kLayerTwinkle;
        }
    }
    if (!(clamp_glsl(u.fx.x, 0.0f, 1.5f) <= 0.0001f)) {
        on |= kLayerSkin;
    }
    if (counts_some(u.counts.w) && !(std::max(u.onset_profile_tuning.z, 0.0f) <= 0.0001f) &&
        !(table.event_reach.w <= 0.0f)) {
        on |= kLayerCurrent;
    }
    if (counts_some(u.counts.y) && !(u.fx.z <= 0.0001f)) {
        on |= kLayerBlooms;
        if (!(clamp_glsl(u.onset_profile_tuning.x, 0.0f, 1.0f) <= 0.0001f)) {
            on |= kLayerBloomMemory;
        }
    }
    if (!(table.event_reach.z <= 0.0f)) {
        on |= kLayerBraces;
    }
    return on;
}

std::string layer_switch_defines(std::uint32_t switches) {
    static constexpr const char* kNames[kLayerSwitchCount] = {
        "LAYER_RAYS", "LAYER_GRAIN", "LAYER_TWINKLE", "LAYER_SKIN",
        "LAYER_CURRENT", "LAYER_BLOOMS", "LAYER_BLOOM_MEMORY", "LAYER_BRACES",
    };
    std::string text;
    for (std::uint32_t i = 0; i < kLayerSwitchCount; ++i) {
        text += fmt::format("#define {} {}\n", kNames[i], (switches >> i) & 1u);
    }
    return text;
}

}  // namespace corvanite
