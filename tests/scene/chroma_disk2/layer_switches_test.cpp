// The layers a frame draws, by the shader's own tests: a layer is left out only where the
// shader would return nothing for every pixel, and values it would not return early on
// (NaN among them) keep the layer in.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "scene/chroma_disk2/layer_switches.hpp"

namespace corvanite {
namespace {

// A quiet NaN, placed where the shader's early-return comparisons would not fire.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// One named case: dress sets the live fields on zeroed uniforms and a zeroed angle table, and
// expected is the OR of the layer bits to draw. The name becomes the test's suffix.
struct SwitchCase {
    std::string name;
    void (*dress)(SceneUniforms&, AngleTable&);
    std::uint32_t expected;
};

class FrameLayerSwitches : public ::testing::TestWithParam<SwitchCase> {};

// Both structs start value-initialised to zero, so only the fields dress sets can switch a layer
// on.
TEST_P(FrameLayerSwitches, FollowTheShadersEarlyReturns) {
    SceneUniforms u{};
    AngleTable table{};
    GetParam().dress(u, table);
    EXPECT_EQ(frame_layer_switches(u, table), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameLayerSwitches,
    ::testing::Values(
        SwitchCase{"NothingLive", [](SceneUniforms&, AngleTable&) {}, 0u},
        SwitchCase{"ARayCountBelowOneIsNone", [](SceneUniforms& u, AngleTable&) { u.counts.z = 0.99f; }, 0u},
        SwitchCase{"OneRay", [](SceneUniforms& u, AngleTable&) { u.counts.z = 1.0f; }, kLayerRays},
        SwitchCase{"AirAtItsThreshold",
                   [](SceneUniforms& u, AngleTable&) {
                       // Air exactly at 0.0001 is not past its threshold, so even full twinkle
                       // draws nothing.
                       u.air = {1.0f, 0.0001f, 0.0f, 0.0f};
                       u.air_texture.z = 1.0f;
                   },
                   0u},
        SwitchCase{"AirWithTwinkle",
                   [](SceneUniforms& u, AngleTable&) {
                       // Air above its threshold draws grain, and a nonzero twinkle adds the
                       // twinkle layer on top.
                       u.air = {2.0f, 0.5f, 0.0f, 0.0f};
                       u.air_texture.z = 0.3f;
                   },
                   kLayerGrain | kLayerTwinkle},
        SwitchCase{"TwinkleWithoutAirDrawsNothing", [](SceneUniforms& u, AngleTable&) { u.air_texture.z = 1.0f; }, 0u},
        SwitchCase{"NanTremorKeepsTheSkin", [](SceneUniforms& u, AngleTable&) { u.fx.x = kNan; }, kLayerSkin},
        SwitchCase{"CurrentNeedsSlotsGainAndADrawingSlot",
                   [](SceneUniforms& u, AngleTable& t) {
                       // Slots and gain are set, but event_reach.w is 0, so no slot draws and the
                       // current stays off.
                       u.counts.w = 3.0f;
                       u.onset_profile_tuning.z = 1.0f;
                       t.event_reach.w = 0.0f;
                   },
                   0u},
        SwitchCase{"CurrentDrawing",
                   [](SceneUniforms& u, AngleTable& t) {
                       u.counts.w = 3.0f;
                       u.onset_profile_tuning.z = 1.0f;
                       t.event_reach.w = 2.0f;
                   },
                   kLayerCurrent},
        SwitchCase{"BloomsWithMemory",
                   [](SceneUniforms& u, AngleTable&) {
                       // Two blooms with gain 0.5 draw, and the memory term adds its layer only
                       // because blooms are live.
                       u.counts.y = 2.0f;
                       u.fx.z = 0.5f;
                       u.onset_profile_tuning.x = 0.5f;
                   },
                   kLayerBlooms | kLayerBloomMemory},
        SwitchCase{"MemoryWithoutBloomsDrawsNothing",
                   [](SceneUniforms& u, AngleTable&) { u.onset_profile_tuning.x = 0.5f; }, 0u},
        SwitchCase{"BloomGainNanKeepsThem",
                   [](SceneUniforms& u, AngleTable&) {
                       // A NaN gain fails no early-return test, so the blooms stay on.
                       u.counts.y = 1.0f;
                       u.fx.z = kNan;
                   },
                   kLayerBlooms},
        SwitchCase{"LiveBraces", [](SceneUniforms&, AngleTable& t) { t.event_reach.z = 3.0f; }, kLayerBraces}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

// All eight macros are written in a fixed order, each on its own line: 1 for a set bit and 0
// otherwise.
TEST(LayerSwitchDefines, GiveEveryMacroItsSwitch) {
    EXPECT_EQ(layer_switch_defines(kLayerRays | kLayerBraces),
              "#define LAYER_RAYS 1\n#define LAYER_GRAIN 0\n#define LAYER_TWINKLE 0\n#define LAYER_SKIN 0\n"
              "#define LAYER_CURRENT 0\n#define LAYER_BLOOMS 0\n#define LAYER_BLOOM_MEMORY 0\n"
              "#define LAYER_BRACES 1\n");
}

}  // namespace
}  // namespace corvanite
