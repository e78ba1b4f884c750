#pragma once
// Which Chroma 2 layers a frame draws. The disk shader is built in variants, one per set of
// layer switches (the LAYER_* macros of layer_switches.glsl); each frame the CPU picks the
// variant whose switches are on for exactly the layers that can add something, by the
// same tests with which each layer returns nothing for every pixel. A layer switched off
// would have added exactly nothing, so every variant draws the frame it is picked for as the
// full program does; it only leaves out code a software rasterizer would run regardless.

#include <cstdint>
#include <string>

#include "scene/chroma_disk2/angle_table.hpp"
#include "scene/chroma_disk2/scene_uniforms.hpp"

namespace corvanite {

enum LayerSwitch : std::uint32_t {
    kLayerRays = 1u << 0,         // the rays' boost of the halo
    kLayerGrain = 1u << 1,        // the noise-air grain of the background
    kLayerTwinkle = 1u << 2,      // the grain's re-rolling twinkle
    kLayerSkin = 1u << 3,         // the roughness tremor skin
    kLayerCurrent = 1u << 4,      // the melodic current
    kLayerBlooms = 1u << 5,       // the onset blooms
    kLayerBloomMemory = 1u << 6,  // the spectra the blooms retain
    kLayerBraces = 1u << 7,       // the interval braces
};
inline constexpr std::uint32_t kLayerSwitchCount = 8;
// The layers that draw only near the rim (see rim_tiles.hpp).
inline constexpr std::uint32_t kRimLayers = kLayerSkin | kLayerBlooms | kLayerBloomMemory | kLayerBraces;
inline constexpr std::uint32_t kAllLayers = (1u << kLayerSwitchCount) - 1u;

// The layers that can add something to the frame of `u` and its angle table.
std::uint32_t frame_layer_switches(const SceneUniforms& u, const AngleTable& table);

// The macro lines that build the shader with `switches`, e.g. "#define LAYER_RAYS 0\n...".
std::string layer_switch_defines(std::uint32_t switches);

}  // namespace corvanite
