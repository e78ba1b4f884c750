/*
 * Tests how slider and percept values reach the shader's uniform block. apply_layer_focus turns
 * Chroma2Params and LayerInputs into LayerValues, keeping only the layer a PerceptFocus names (all
 * of them, or none) and clamping sliders to their ranges. pack_scene_uniforms then writes the
 * params, those values, PerceptLayerState and PerceptOutputs into SceneUniforms lanes. Event
 * arrays are copied only up to their counts, and everything beyond them is zeroed. The last test
 * checks disk_drive's fold average and gain.
 */
#include "scene/chroma_disk2/uniform_packing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "scene/chroma_disk2/disk_drive.hpp"

namespace corvanite {
namespace {

// Returns true for an empty span as well; here it is used only on the block's fixed arrays.
bool all_zero(std::span<const UniformVec4> v) {
    return std::all_of(v.begin(), v.end(), [](const UniformVec4& x) { return x == UniformVec4{}; });
}

// pulse, roughness and temperature come from the inputs, and pitch_rays from ray_strength. The
// temperature value is the shift times a strength of 1.0. The remaining values are Chroma2Params
// defaults.
TEST(LayerFocus, EachFocusKeepsOnlyItsLayer) {
    Chroma2Params p;
    p.ray_strength = 1.5f;
    p.temperature_strength = 1.0f;
    const LayerInputs in{.pulse_level = 0.25f, .roughness_level = 0.5f, .temperature_shift = -0.5f};

    const LayerValues all = apply_layer_focus(p, PerceptFocus::All, in);
    EXPECT_FLOAT_EQ(all.root_core, 1.7f);
    EXPECT_FLOAT_EQ(all.interval_arcs, 0.2f);
    EXPECT_FLOAT_EQ(all.attack_trace, 1.15f);
    EXPECT_FLOAT_EQ(all.onset_blooms, 1.1f);
    EXPECT_FLOAT_EQ(all.noise_air, 0.6f);
    EXPECT_FLOAT_EQ(all.pulse_breathing, 0.25f);
    EXPECT_FLOAT_EQ(all.roughness_tremor, 0.5f);
    EXPECT_FLOAT_EQ(all.sharpness_temperature, -0.5f);
    EXPECT_FLOAT_EQ(all.pitch_rays, 1.5f);

    // None zeroes every value; each single focus keeps its own value and zeroes the rest.
    EXPECT_EQ(apply_layer_focus(p, PerceptFocus::None, in), LayerValues{});
    EXPECT_EQ(apply_layer_focus(p, PerceptFocus::PitchRays, in), (LayerValues{.pitch_rays = 1.5f}));
    EXPECT_EQ(apply_layer_focus(p, PerceptFocus::SharpnessTemperature, in),
              (LayerValues{.sharpness_temperature = -0.5f}));
    EXPECT_EQ(apply_layer_focus(p, PerceptFocus::RootCore, in), (LayerValues{.root_core = 1.7f}));
    EXPECT_EQ(apply_layer_focus(p, PerceptFocus::PulseBreathing, in), (LayerValues{.pulse_breathing = 0.25f}));
    EXPECT_EQ(apply_layer_focus(p, PerceptFocus::RoughnessTremor, in), (LayerValues{.roughness_tremor = 0.5f}));
}

// The expected values show the clamps: a brightness of 9 comes out as 2.0, and both roughness and
// temperature come out as 1.5.
TEST(LayerFocus, SlidersAreClampedToTheirRanges) {
    Chroma2Params p;
    p.core_brightness = 9.0f;
    p.roughness_strength = 1.5f;
    p.temperature_strength = 3.0f;
    const LayerValues v =
        apply_layer_focus(p, PerceptFocus::All, {.roughness_level = 2.0f, .temperature_shift = 1.0f});
    EXPECT_EQ(v.root_core, 2.0f);
    EXPECT_EQ(v.roughness_tremor, 1.5f);
    EXPECT_EQ(v.sharpness_temperature, 1.5f);
}

// Packs defaults into a block that already holds stale values, to show that packing overwrites
// every lane rather than only the ones in use.
TEST(UniformPacking, DefaultsAfterResetPackTheDiskAndNeutralLayers) {
    const Chroma2Params p;
    const LayerValues layers = apply_layer_focus(p, PerceptFocus::All, {});
    const PerceptLayerState state;
    PerceptOutputs out;
    out.exposure.effective_gain = 38.0f;
    SceneUniforms u;
    u.fx = {9, 9, 9, 9};  // every lane is rewritten
    // dyads[3] lies beyond a dyad count of 0, so it must come back zeroed.
    u.dyads[3] = {1, 1, 1, 1};
    pack_scene_uniforms(p, layers, state, out, u);

    EXPECT_EQ(u.geom, (UniformVec4{0.265f, 0.38f, 0.022f, 0.2f}));
    // style.z carries the effective gain of 38 from PerceptOutputs.
    EXPECT_EQ(u.style, (UniformVec4{2.8f, 1.8f, 38.0f, 0.0f}));
    EXPECT_EQ(u.root, (UniformVec4{0.0f, 0.0f, 1.7f, 0.0f}));
    EXPECT_EQ(u.air, (UniformVec4{0.0f, 0.6f, 0.0f, 0.0f}));
    EXPECT_EQ(u.air_bands, UniformVec4{});
    EXPECT_EQ(u.air_texture, UniformVec4{});
    EXPECT_EQ(u.fx, (UniformVec4{0.0f, 0.2f, 1.1f, 1.0f}));
    EXPECT_EQ(u.counts, UniformVec4{});
    EXPECT_TRUE(all_zero(u.dyads));
    EXPECT_TRUE(all_zero(u.onset_profiles));
    // roughness level 0, as after a reset: the flat profile.
    for (const UniformVec4& v : u.roughness_profile) {
        EXPECT_EQ(v, (UniformVec4{1, 1, 1, 1}));
    }
    EXPECT_EQ(u.onset_profile_tuning, (UniformVec4{1.0f, 0.8f, 1.15f, 0.0f}));
    EXPECT_EQ(u.current_shape, (UniformVec4{0.2f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(u.current_form, (UniformVec4{0.5f, 1.0f, 2.1f, 1.0f}));
    EXPECT_EQ(u.current_motion, (UniformVec4{1.0f, 0.16f, 0.55f, 0.78f}));
    EXPECT_EQ(u.current_color, (UniformVec4{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(u.current_material, (UniformVec4{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(u.halo_shape, (UniformVec4{1.0f, 1.0f, 0.0f, 0.0f}));
}

// Focus None clears the layer lanes, yet the event arrays and counts still pass through. The
// counts are dyads 2, blooms 0, rays 1 and traces 3. Three traces keep glints 0 to 8 and zero
// glint 9, which is three glints per trace.
TEST(UniformPacking, FocusNoneZeroesLayerLanesButKeepsEvents) {
    const Chroma2Params p;
    const std::vector<UniformVec4> dyads{{10, 20, 0.5f, 0.3f}, {30, 40, 0.7f, 0.1f}};
    const std::vector<UniformVec4> rays{{36, 1, 2, 0}};
    std::vector<UniformVec4> traces(8, UniformVec4{1, 0.2f, -1, -1});
    std::vector<UniformVec4> glints(24, UniformVec4{0.1f, 0.2f, 1, 324});
    PerceptOutputs out;
    out.braces.count = 2;
    std::ranges::copy(dyads, out.braces.dyads.begin());
    out.rays.count = 1;
    std::ranges::copy(rays, out.rays.rays.begin());
    out.traces.count = 3;
    std::ranges::copy(traces, out.traces.traces.begin());
    std::ranges::copy(glints, out.traces.glints.begin());
    SceneUniforms u;
    pack_scene_uniforms(p, apply_layer_focus(p, PerceptFocus::None, {}), PerceptLayerState{}, out, u);
    EXPECT_EQ(u.fx, UniformVec4{});
    EXPECT_EQ(u.root.z, 0.0f);
    EXPECT_EQ(u.air.y, 0.0f);
    EXPECT_EQ(u.air.z, 0.0f);
    EXPECT_EQ(u.air.w, 0.0f);
    EXPECT_EQ(u.onset_profile_tuning.z, 0.0f);
    EXPECT_EQ(u.counts, (UniformVec4{2, 0, 1, 3}));
    EXPECT_EQ(u.dyads[1], dyads[1]);
    EXPECT_EQ(u.dyads[2], UniformVec4{});
    EXPECT_EQ(u.rays[0], rays[0]);
    EXPECT_EQ(u.attack_traces[2], traces[2]);
    EXPECT_EQ(u.attack_traces[3], UniformVec4{});
    EXPECT_EQ(u.attack_glints[8], glints[8]);
    EXPECT_EQ(u.attack_glints[9], UniformVec4{});
}

// A brace count of 20 is held to the block's 16. A bloom count of 2 copies two blooms and their
// traits, and 2 × kFoldBins profile entries, so each bloom has kFoldBins profile entries.
TEST(UniformPacking, CountsNeverExceedTheBlockAndEntriesBeyondThemAreNotRead) {
    const Chroma2Params p;
    PerceptOutputs out;
    out.braces.count = 20;  // more than the block's 16
    out.braces.dyads.fill(UniformVec4{1, 2, 3, 0.5f});
    out.blooms.count = 2;
    out.blooms.blooms.fill(UniformVec4{0.1f, 1, 0.5f, 7});  // entries beyond the count are not packed
    out.blooms.traits = out.blooms.blooms;
    out.blooms.profiles.fill(UniformVec4{0.5f, 0.5f, 0.5f, 1});
    SceneUniforms u;
    pack_scene_uniforms(p, {}, PerceptLayerState{}, out, u);
    EXPECT_EQ(u.counts.x, 16.0f);
    EXPECT_EQ(u.counts.y, 2.0f);
    EXPECT_EQ(u.onset_blooms[1], out.blooms.blooms[1]);
    EXPECT_EQ(u.onset_blooms[2], UniformVec4{});
    EXPECT_EQ(u.onset_bloom_traits[2], UniformVec4{});
    EXPECT_EQ(u.onset_profiles[2 * kFoldBins - 1], out.blooms.profiles.back());
    EXPECT_EQ(u.onset_profiles[2 * kFoldBins], UniformVec4{});
}

// The expected clamps: head size 5 gives 2, attack ease 0 gives 0.03, inner radius -1 gives 0,
// base radius 1 gives 0.6, halo support 2 gives 1, fusion 3 gives 1, presence -1 gives 0, and tilt
// -4 gives -1.
TEST(UniformPacking, ControlsOutsideTheirRangesAreClamped) {
    Chroma2Params p;
    p.melodic_current.head_size = 5.0f;
    p.melodic_current.attack_ease = 0.0f;
    p.inner_radius = -1.0f;
    p.base_radius = 1.0f;
    p.halo_angular_support = 2.0f;
    SceneUniforms u;
    PerceptLayerState state;
    state.root.root_fusion = 3.0f;
    state.root.root_presence = -1.0f;
    state.air.air_register_tilt = -4.0f;
    pack_scene_uniforms(p, {}, state, PerceptOutputs{}, u);
    EXPECT_EQ(u.current_shape.w, 2.0f);
    EXPECT_EQ(u.current_motion.y, 0.03f);
    EXPECT_EQ(u.geom.x, 0.0f);
    EXPECT_EQ(u.geom.y, 0.6f);
    EXPECT_EQ(u.halo_shape.y, 1.0f);
    EXPECT_EQ(u.root.y, 1.0f);
    EXPECT_EQ(u.root.w, 0.0f);
    EXPECT_EQ(u.air_texture.x, -1.0f);
}

// Each bin is divided by the roughness level (0.6 / 0.2 = 3), and bins are packed four to a
// vector, so bin 5 is roughness_profile[1].y. Negative or infinite bins become 0, and a NaN level
// falls back to the flat profile of 1.
TEST(UniformPacking, RoughnessProfileIsDividedByItsLevel) {
    const Chroma2Params p;
    PerceptLayerState state;
    std::array<float, kFoldBins>& profile = state.tremor.roughness_profile_smoothed;
    profile.fill(0.2f);
    profile[5] = 0.6f;
    profile[6] = -1.0f;
    profile[7] = std::numeric_limits<float>::infinity();
    state.tremor.roughness_level = 0.2f;
    const PerceptOutputs out;
    SceneUniforms u;
    pack_scene_uniforms(p, {}, state, out, u);
    EXPECT_FLOAT_EQ(u.roughness_profile[0].x, 1.0f);
    EXPECT_FLOAT_EQ(u.roughness_profile[1].y, 3.0f);  // bin 5
    EXPECT_EQ(u.roughness_profile[1].z, 0.0f);        // negative
    EXPECT_EQ(u.roughness_profile[1].w, 0.0f);        // not finite
    state.tremor.roughness_level = std::numeric_limits<float>::quiet_NaN();
    pack_scene_uniforms(p, {}, state, out, u);
    EXPECT_EQ(u.roughness_profile[1].y, 1.0f);
}

// Octaves of a pitch class are summed before the drive 1 - exp(-gain × sum), and the expectation
// then divides by 144: two lit octaves of 0.01 give (1 - exp(-0.76)) / 144. The effective gain
// keeps 38 at a factor of 1 and falls to 0 at -1.
TEST(DiskDrive, FoldAverageOfASingleLitBin) {
    std::vector<float> helix(kFoldBins * kHelixOctaves, 0.0f);
    EXPECT_EQ(fold_average_drive(helix, 38.0f), 0.0f);
    helix[36] = 0.01f;
    helix[36 + 144 * 4] = 0.01f;  // same pitch class, another octave: summed before the drive
    EXPECT_NEAR(fold_average_drive(helix, 38.0f), (1.0f - std::exp(-38.0f * 0.02f)) / 144.0f, 1e-7f);
    EXPECT_EQ(effective_gain(1.0f, 38.0f), 38.0f);
    EXPECT_EQ(effective_gain(-1.0f, 38.0f), 0.0f);
}

}  // namespace
}  // namespace corvanite
