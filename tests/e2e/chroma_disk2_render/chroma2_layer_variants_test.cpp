// The Chroma 2 pipelines of fewer layers draw, byte for byte, what the program with every
// layer draws for the frames they are picked for: each layer left out is one that adds
// nothing to that frame; the melodic current, drawn apart over its slots' boxes, adds
// nothing outside them, and the rim's layers nothing in the tiles that miss the rim's ring.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "e2e/chroma_disk2_render/chroma2_rig.hpp"

namespace corvanite {
namespace {

using testing::Chroma2Rig;

// A C major chord over a quiet floor, in several octaves.
std::vector<float> chord_helix() {
    std::vector<float> helix(kHelixBins, 0.0004f);
    for (std::size_t o = 2; o < 7; ++o) {
        for (std::size_t pc : {36u, 84u, 120u}) {
            helix[o * kFoldBins + pc] = 0.01f;
        }
    }
    return helix;
}

void add_rays(SceneUniforms& u) {
    u.counts.z = 2.0f;
    u.fx.w = 1.0f;
    u.rays[0] = {600.0f, 0.6f, 1.5f, 0.0f};
    u.rays[1] = {684.0f, 0.6f, 1.5f, 0.0f};
}

void add_still_air(SceneUniforms& u) {
    u.air.x = 0.6f;
    u.air.y = 1.0f;
    u.air_bands = {0.2f, 0.5f, 0.3f, 7.5f};
    u.air_texture = {-0.1f, 0.0f, 0.0f, 0.0f};
}

void add_tremor(SceneUniforms& u) {
    u.fx.x = 0.8f;
    for (auto& v : u.roughness_profile) {
        v = {0.4f, 0.6f, 0.3f, 0.5f};
    }
}

void add_blooms(SceneUniforms& u, bool memory) {
    u.counts.y = 3.0f;
    u.fx.z = 1.0f;
    u.onset_profile_tuning.x = memory ? 0.8f : 0.0f;
    for (std::size_t i = 0; i < 3; ++i) {
        u.onset_blooms[i] = {0.2f + 0.05f * float(i), 0.7f - 0.2f * float(i), 0.3f * float(i), 0.31f * float(i)};
        u.onset_bloom_traits[i] = {0.6f, 0.4f, 0.1f, 1.0f};
        for (std::size_t c = 0; c < kFoldBins; ++c) {
            u.onset_profiles[i * kFoldBins + c] = {0.4f, 0.3f, 0.2f, 0.8f};
        }
    }
}

void add_braces(SceneUniforms& u) {
    u.counts.x = 4.0f;
    u.fx.y = 1.0f;
    const float pitch_classes[] = {36.0f, 48.0f, 84.0f, 108.0f, 120.0f};
    for (std::size_t i = 0; i < 4; ++i) {
        u.dyads[i] = {432.0f + pitch_classes[i], 576.0f + pitch_classes[i + 1], 0.5f, 0.3f};
    }
}

// Three steps of the current, their anchors at `radius`.
void add_current_at(SceneUniforms& u, float radius) {
    u.counts.w = 3.0f;
    u.onset_profile_tuning.z = 1.0f;
    for (std::size_t i = 0; i < 3; ++i) {
        u.attack_traces[i] = {0.9f, 0.2f, i == 0 ? -1.0f : 0.5f, i == 0 ? -1.0f : 0.25f + 0.1f * float(i)};
        const float position = 576.0f + 12.0f * float(i * 3 % 7);
        const float a = 1.5707963f + 6.2831853f * std::fmod(position, 144.0f) / 144.0f;
        u.attack_glints[3 * i] = {radius * std::cos(a), radius * std::sin(a), 1.0f, position};
    }
}

void add_current(SceneUniforms& u) { add_current_at(u, 0.55f); }

struct VariantCase {
    std::string name;
    void (*dress)(SceneUniforms&);
    std::uint32_t switches;  // the layers the frame draws
};

class Chroma2LayerVariants : public ::testing::TestWithParam<VariantCase> {};

TEST_P(Chroma2LayerVariants, DrawWhatTheFullProgramDraws) {
    const VariantCase& c = GetParam();
    Chroma2Rig rig;
    const std::vector<float> helix = chord_helix();
    SceneUniforms u = Chroma2Rig::default_uniforms(helix);
    c.dress(u);
    rig.resources.variants.frames_before_building = 1;
    rig.resources.variants.frames_held = 1;
    // Wide enough for tiles that miss the rim's ring.
    const auto picked = rig.render(640, 360, helix, u);
    // The current is drawn apart, over its slots' boxes, by the full program.
    const std::uint32_t without_current = c.switches & ~kLayerCurrent;
    ASSERT_EQ(rig.resources.variants.picked, without_current);
    ASSERT_FALSE(rig.resources.variants.failed.any());
    EXPECT_NE(rig.resources.variants.built[without_current].gl_program(), 0u);
    EXPECT_EQ(rig.resources.variants.current_picked, c.switches == without_current ? without_current : kAllLayers);
    // The tiles that miss the ring are drawn without the rim's layers.
    EXPECT_EQ(rig.resources.variants.outside_picked, without_current & ~kRimLayers);
    const auto full = rig.render(640, 360, helix, u, true);
    ASSERT_EQ(picked.size(), full.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < picked.size(); ++i) {
        differing += picked[i] != full[i] ? 1u : 0u;
    }
    EXPECT_EQ(differing, 0u);
    // The frame's layers show: it is not the undressed frame.
    if (c.switches != 0) {
        EXPECT_NE(full, rig.render(640, 360, helix, Chroma2Rig::default_uniforms(helix), true));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Chroma2LayerVariants,
    ::testing::Values(
        VariantCase{"Idle", [](SceneUniforms&) {}, 0u},
        VariantCase{"RaysStillAirAndTremor",
                    [](SceneUniforms& u) {
                        add_rays(u);
                        add_still_air(u);
                        add_tremor(u);
                    },
                    kLayerRays | kLayerGrain | kLayerSkin},
        VariantCase{"BloomsWithoutMemory", [](SceneUniforms& u) { add_blooms(u, false); }, kLayerBlooms},
        VariantCase{"BloomsWithMemoryAndBraces",
                    [](SceneUniforms& u) {
                        add_blooms(u, true);
                        add_braces(u);
                    },
                    kLayerBlooms | kLayerBloomMemory | kLayerBraces},
        VariantCase{"CurrentAlone", add_current, kLayerCurrent},
        VariantCase{"CurrentInTwinklingAir",
                    [](SceneUniforms& u) {
                        add_current(u);
                        add_still_air(u);
                        u.air_texture.z = 0.6f;
                    },
                    kLayerCurrent | kLayerGrain | kLayerTwinkle},
        VariantCase{"Everything",
                    [](SceneUniforms& u) {
                        add_rays(u);
                        add_still_air(u);
                        u.air_texture.z = 0.6f;
                        add_tremor(u);
                        add_blooms(u, true);
                        add_braces(u);
                        add_current(u);
                    },
                    kAllLayers}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return info.param.name; });

// A rig whose variants are built after `before_building` frames of the same layers, each
// held `held` frames, with an idle frame and one with rays (a layer away from the rim, so one variant is built
// per set).
struct BuildRig {
    BuildRig(std::uint32_t before_building, std::uint32_t held) {
        rig.resources.variants.frames_before_building = before_building;
        rig.resources.variants.frames_held = held;
        add_rays(rays);
    }
    Chroma2Rig rig;
    std::vector<float> helix = chord_helix();
    SceneUniforms idle = Chroma2Rig::default_uniforms(helix);
    SceneUniforms rays = idle;
    const corvanite::Chroma2LayerVariants& variants = rig.resources.variants;
};

TEST(Chroma2LayerVariantsBuild, OnlyForLayersThatStayAndMeanwhileASupersetDraws) {
    BuildRig b(3, 1);
    auto& [rig, helix, idle, rays, variants] = b;
    SceneUniforms rays_in_air = rays;
    add_still_air(rays_in_air);
    const std::uint32_t first = kLayerRays | kLayerGrain;

    // The first frame's layers are built at once.
    rig.render(64, 48, helix, rays_in_air);
    EXPECT_EQ(variants.picked, first);
    EXPECT_NE(variants.built[first].gl_program(), 0u);

    // The rays alone: drawn by the built superset until they have stayed three frames (the
    // full program's frame is the second).
    const auto drawn = rig.render(64, 48, helix, rays);
    EXPECT_EQ(variants.picked, first);
    EXPECT_EQ(drawn, rig.render(64, 48, helix, rays, true));
    EXPECT_EQ(variants.built[kLayerRays].gl_program(), 0u);
    rig.render(64, 48, helix, rays);
    EXPECT_EQ(variants.picked, kLayerRays);
    EXPECT_NE(variants.built[kLayerRays].gl_program(), 0u);
}

TEST(Chroma2LayerVariantsBuild, ALayerStaysWantedForAWhileAfterItsLastFrame) {
    BuildRig b(2, 4);
    auto& [rig, helix, idle, rays, variants] = b;

    rig.render(32, 24, helix, rays);
    rig.render(32, 24, helix, rays);
    EXPECT_EQ(variants.picked, kLayerRays);
    // Three idle frames still want the rays: nothing new is built, their variant draws.
    for (int frame = 0; frame < 3; ++frame) {
        rig.render(32, 24, helix, idle);
        EXPECT_EQ(variants.wanted, kLayerRays) << "frame " << frame;
        EXPECT_EQ(variants.picked, kLayerRays) << "frame " << frame;
    }
    // Then the idle set is wanted, and built after two frames of it.
    rig.render(32, 24, helix, idle);
    EXPECT_EQ(variants.wanted, 0u);
    EXPECT_EQ(variants.built[0].gl_program(), 0u);
    rig.render(32, 24, helix, idle);
    EXPECT_EQ(variants.picked, 0u);
    EXPECT_NE(variants.built[0].gl_program(), 0u);
}

// A frame whose layers no built variant holds is drawn by the full program until its set
// is built, `frames_before_building` uploads later, while the tiles that miss the rim's ring
// take a built variant without the rim's layers and without the current. The scenes put the
// current in such tiles: inside the ring's inner edge, below a larger base radius than the
// default or above a smaller inner radius.
struct WaitingCase {
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
    float inner_radius;
    float base_radius;
    float current_radius;  // of the current's anchors, between the inner radius and the rim
};

class Chroma2LayerVariantsWhileASetWaits : public ::testing::TestWithParam<WaitingCase> {};

// Whether a box of the current's slots holds pixels of a tile that misses the rim's ring.
bool current_meets_tiles_off_the_ring(const corvanite::Chroma2LayerVariants& variants, std::uint32_t width,
                                      std::uint32_t height) {
    bool meets = false;
    for_each_rim_tile_run(width, height, rim_ring(variants.rim, width, height), [&](const PixelRect& run, bool on) {
        for (const UniformVec4& box : variants.current_boxes) {
            const auto rect = polar_box_pixels(box, width, height);
            meets = meets || (!on && rect && pixel_overlap(*rect, run));
        }
    });
    return meets;
}

TEST_P(Chroma2LayerVariantsWhileASetWaits, DrawWhatTheFullProgramDrawsBeforeAndAfterTheSetIsBuilt) {
    const WaitingCase& c = GetParam();
    Chroma2Rig rig;
    const corvanite::Chroma2LayerVariants& variants = rig.resources.variants;
    const std::uint32_t before_building = variants.frames_before_building;
    ASSERT_EQ(before_building, 24u);  // the delay the program runs with
    const std::vector<float> helix = chord_helix();
    SceneUniforms current = Chroma2Rig::default_uniforms(helix);
    current.geom.x = c.inner_radius;
    current.geom.y = c.base_radius;
    add_current_at(current, c.current_radius);
    SceneUniforms blooming = current;
    add_blooms(blooming, false);

    // The current alone: its set is built at the first upload.
    const auto current_full = rig.render(c.width, c.height, helix, current, true);
    EXPECT_EQ(rig.render(c.width, c.height, helix, current), current_full);
    EXPECT_EQ(variants.picked, 0u);

    // Blooms come: the full program draws until their set has stayed for the delay.
    const auto blooming_full = rig.render(c.width, c.height, helix, blooming, true);
    ASSERT_TRUE(current_meets_tiles_off_the_ring(variants, c.width, c.height));
    ASSERT_NE(blooming_full, current_full);
    int waiting = 0;
    int built = 0;
    for (std::uint32_t frame = 1; frame <= before_building + 2; ++frame) {
        const auto drawn = rig.render(c.width, c.height, helix, blooming);
        const bool full_inside = variants.picked == kAllLayers;
        waiting += full_inside && variants.outside_picked == 0u ? 1 : 0;
        built += variants.picked == kLayerBlooms ? 1 : 0;
        ASSERT_EQ(drawn.size(), blooming_full.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            differing += drawn[i] != blooming_full[i] ? 1u : 0u;
        }
        EXPECT_EQ(differing, 0u) << "frame " << frame << " of the blooms, " << (full_inside ? "waiting" : "built");
    }
    EXPECT_EQ(waiting, int(before_building) - 2);
    EXPECT_EQ(built, 4);
    EXPECT_FALSE(variants.failed.any());
}

INSTANTIATE_TEST_SUITE_P(Frames, Chroma2LayerVariantsWhileASetWaits,
                         ::testing::Values(WaitingCase{"LargerBaseRadius", 640, 360, 0.265f, 0.6f, 0.38f},
                                           WaitingCase{"SmallerInnerRadius", 1280, 720, 0.05f, 0.38f, 0.13f}),
                         [](const ::testing::TestParamInfo<WaitingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace corvanite
