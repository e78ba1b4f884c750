// The Chroma 2 disk drawn on a real device under Xvfb: the uniform block's layout as the
// driver sees it, the background of the all-zero state, the angle of a lit pitch class and
// the roundness of the disk in landscape and portrait windows.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2e/chroma_disk2_render/chroma2_rig.hpp"
#include "e2e/chroma_disk2_render/disk_reference.hpp"
#include "e2e/chroma_disk2_render/frame_reference.hpp"
#include "e2e/chroma_disk2_render/shader_reference.hpp"

namespace corvanite {
namespace {

using testing::Chroma2Rig;
using testing::DiskFrame;
using testing::GpuHarness;

TEST(Chroma2Render, UniformBlockAndHelixMatchTheCppRecordByteForByte) {
    Chroma2Rig rig;
    const GLuint program = rig.resources.pipeline.gl_program();
    ASSERT_NE(program, 0u);
    const gpu::BlockInfo block = gpu::introspect_block(program, "SceneUniformsBlock", false);
    ASSERT_TRUE(block.found);
    EXPECT_EQ(block.binding, 1);
    EXPECT_EQ(block.data_size, std::int32_t(sizeof(SceneUniforms)));
    const std::pair<const char*, std::size_t> members[] = {
        {"geom", offsetof(SceneUniforms, geom)},
        {"style", offsetof(SceneUniforms, style)},
        {"root", offsetof(SceneUniforms, root)},
        {"air", offsetof(SceneUniforms, air)},
        {"air_bands", offsetof(SceneUniforms, air_bands)},
        {"air_texture", offsetof(SceneUniforms, air_texture)},
        {"fx", offsetof(SceneUniforms, fx)},
        {"counts", offsetof(SceneUniforms, counts)},
        {"dyads[0]", offsetof(SceneUniforms, dyads)},
        {"onset_blooms[0]", offsetof(SceneUniforms, onset_blooms)},
        {"onset_bloom_traits[0]", offsetof(SceneUniforms, onset_bloom_traits)},
        {"rays[0]", offsetof(SceneUniforms, rays)},
        {"roughness_profile[0]", offsetof(SceneUniforms, roughness_profile)},
        {"onset_profile_tuning", offsetof(SceneUniforms, onset_profile_tuning)},
        {"onset_profiles[0]", offsetof(SceneUniforms, onset_profiles)},
        {"attack_traces[0]", offsetof(SceneUniforms, attack_traces)},
        {"attack_glints[0]", offsetof(SceneUniforms, attack_glints)},
        {"current_shape", offsetof(SceneUniforms, current_shape)},
        {"current_form", offsetof(SceneUniforms, current_form)},
        {"current_motion", offsetof(SceneUniforms, current_motion)},
        {"current_color", offsetof(SceneUniforms, current_color)},
        {"current_material", offsetof(SceneUniforms, current_material)},
        {"halo_shape", offsetof(SceneUniforms, halo_shape)},
    };
    EXPECT_EQ(block.members.size(), std::size(members));
    for (const auto& [name, offset] : members) {
        const std::string full = std::string("SceneUniformsBlock.") + name;
        auto it = std::find_if(block.members.begin(), block.members.end(),
                               [&](const gpu::BlockMember& m) { return m.name == full; });
        ASSERT_NE(it, block.members.end()) << full;
        EXPECT_EQ(it->offset, std::int32_t(offset)) << full;
    }
    const gpu::BlockInfo helix = gpu::introspect_block(program, "HelixBuffer", true);
    ASSERT_TRUE(helix.found);
    EXPECT_EQ(helix.binding, 0);
    EXPECT_EQ(helix.data_size, std::int32_t(kHelixBufferBytes));
    const gpu::BlockInfo globals = gpu::introspect_block(program, "GlobalUniforms", false);
    ASSERT_TRUE(globals.found);
    EXPECT_EQ(globals.binding, 0);
}

TEST(Chroma2Render, CreatingTwiceLeavesOneWorkingSet) {
    Chroma2Rig rig;
    const SceneGpuSetup setup{rig.h.device,        rig.h.queue,         rig.globals_layout, rig.history_layout,
                              rig.history_layout, rig.history_layout, gpu::TextureFormat::Rgba8UnormSrgb};
    Chroma2Scene scene;
    ASSERT_TRUE(scene.create_gpu_resources(setup).has_value());
    const GLuint first = scene.gpu->pipeline.gl_program();
    ASSERT_TRUE(scene.create_gpu_resources(setup).has_value());
    EXPECT_NE(scene.gpu->pipeline.gl_program(), 0u);
    EXPECT_FALSE(glIsProgram(first)) << "the first set was not released";
    EXPECT_EQ(scene.gpu->pipeline.label(), "chroma disk 2 render pipeline");
    EXPECT_EQ(scene.gpu->helix_buffer.size(), 5184u);
    EXPECT_EQ(scene.gpu->uniform_buffer.size(), 20336u);
}

// The all-zero state: only the background gradient (no rim, no halo, no core light).
TEST(Chroma2Render, AllZeroStateDrawsOnlyTheBackground) {
    Chroma2Rig rig;
    const std::vector<float> helix(kHelixBins, 0.0f);
    const DiskFrame f{160, 90};
    const auto pixels = rig.render(f.width, f.height, helix, Chroma2Rig::default_uniforms(helix));

    // The centre: deep + haze = (0.026, 0.040, 0.083) linear at radius 0.
    const auto centre_colour = chroma2_reference::background_gradient(0.0f);
    EXPECT_EQ(chroma2_reference::srgb_byte(centre_colour.r), 45);
    EXPECT_EQ(chroma2_reference::srgb_byte(centre_colour.g), 56);
    EXPECT_EQ(chroma2_reference::srgb_byte(centre_colour.b), 81);
    for (std::uint32_t row = 0; row < f.height; row += 3) {
        for (std::uint32_t column = 0; column < f.width; column += 3) {
            const auto want = chroma2_reference::background_gradient(f.radius_of(int(column), int(row)));
            testing::expect_near_rgba(GpuHarness::pixel(pixels, f.width, column, row),
                                      {chroma2_reference::srgb_byte(want.r), chroma2_reference::srgb_byte(want.g),
                                       chroma2_reference::srgb_byte(want.b), 255});
            if (HasFailure()) {
                FAIL() << "at column " << column << ", row " << row;
            }
        }
    }
}

TEST(Chroma2Render, ALitPitchClassRaisesTheRimAtItsAngle) {
    Chroma2Rig rig;
    struct Case {
        std::size_t fold_bin;
        float turns;  // 0: 12 o'clock; a quarter: 9 o'clock
    };
    for (const Case& c : {Case{0, 0.0f}, Case{36, 0.25f}, Case{72, 0.5f}}) {
        for (const DiskFrame f : {DiskFrame{240, 135}, DiskFrame{135, 240}}) {
            SCOPED_TRACE(::testing::Message() << "fold bin " << c.fold_bin << " in " << f.width << "x" << f.height);
            std::vector<float> helix(kHelixBins, 0.0f);
            helix[4 * kFoldBins + c.fold_bin] = 0.05f;  // A4's octave
            const auto pixels = rig.render(f.width, f.height, helix, Chroma2Rig::default_uniforms(helix));
            const float found = testing::brightest_rim_turns(f, 144, 0.45f, 0.95f, [&](int column, int row) {
                return testing::brightness(pixels, f.width, column, row);
            });
            EXPECT_LE(testing::turn_distance(found, c.turns), 2.0f / 144.0f) << "brightest rim at " << found << " turns";
            // The opposite side has no rim: background only.
            const float opposite = c.turns + 0.5f;
            const auto [column, row] = f.pixel_at(0.7f, opposite);
            const auto bg = chroma2_reference::background_gradient(f.radius_of(column, row));
            testing::expect_near_rgba(GpuHarness::pixel(pixels, f.width, std::uint32_t(column), std::uint32_t(row)),
                                      {chroma2_reference::srgb_byte(bg.r), chroma2_reference::srgb_byte(bg.g),
                                       chroma2_reference::srgb_byte(bg.b), 255});
        }
    }
}

// Radius in pixels, along a direction, of the largest brightness drop: the disk's outer edge.
float edge_radius_px(const std::vector<std::uint8_t>& pixels, const DiskFrame& f, float turns) {
    const float unit = f.unit_px();
    int previous = -1;
    int largest_drop = 0;
    float edge = 0.0f;
    for (float r_px = 0.35f * unit; r_px < 0.99f * unit; r_px += 0.25f) {
        const auto [column, row] = f.pixel_at(r_px / unit, turns);
        const int b = testing::brightness(pixels, f.width, column, row);
        if (previous >= 0 && previous - b > largest_drop) {
            largest_drop = previous - b;
            edge = r_px;
        }
        previous = b;
    }
    return edge;
}

// The top octave has one colour at every angle (the palette's violet end), so a helix lit
// evenly there draws a picture whose only angular dependence would be a wrong aspect.
TEST(Chroma2Render, UniformHelixDrawsACircleInLandscapeAndPortrait) {
    Chroma2Rig rig;
    std::vector<float> helix(kHelixBins, 0.0f);
    std::fill(helix.begin() + 8 * kFoldBins, helix.end(), 0.018f);
    // Every fold bin sums 0.018: drive 1 - exp(-38 x 0.018); rim 0.38 + 0.84 x drive.
    const float drive = 1.0f - std::exp(-38.0f * 0.018f);
    const float rim = 0.38f + 0.84f * drive;
    for (const DiskFrame f : {DiskFrame{320, 180}, DiskFrame{180, 320}}) {
        SCOPED_TRACE(::testing::Message() << f.width << "x" << f.height);
        const auto pixels = rig.render(f.width, f.height, helix, Chroma2Rig::default_uniforms(helix));
        for (float turns : {0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f}) {
            EXPECT_NEAR(edge_radius_px(pixels, f, turns), rim * f.unit_px(), 1.5f) << "at " << turns << " turns";
        }
    }
}

// Every pixel of a busy frame against the C++ picture: a chord over a noise floor, two rays
// (one of them narrower than the least width), a present and partly fused root, a pulse and
// a warm temperature shift, a partial halo ramp and angular support.
TEST(Chroma2Render, EveryPixelMatchesTheDefinitionsInCpp) {
    Chroma2Rig rig;
    const std::vector<float> helix = testing::busy_helix();
    SceneUniforms u = Chroma2Rig::default_uniforms(helix);
    u.counts.z = 2.0f;
    u.rays[0] = {36.5f, 0.8f, 2.0f, 0.0f};
    u.rays[1] = {-44.0f, 0.5f, 0.1f, 0.0f};
    u.root = {500.0f, 0.6f, 1.2f, 0.8f};
    u.air.z = 0.1f;
    u.air.w = -0.4f;
    u.halo_shape = {0.5f, 0.7f, 0.0f, 0.0f};
    for (const DiskFrame f : {DiskFrame{160, 90}, DiskFrame{90, 160}}) {
        SCOPED_TRACE(::testing::Message() << f.width << "x" << f.height);
        const auto result = testing::compare_with_picture(rig.render(f.width, f.height, helix, u), f, helix, u);
        EXPECT_EQ(result.over_tolerance, 0) << result.first_miss;
        EXPECT_LE(result.steep, int(f.width * f.height / 1000));
        RecordProperty("worst_byte_difference", result.worst);
    }
}

}  // namespace
}  // namespace corvanite
