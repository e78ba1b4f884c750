/*
 * Checks how ChromaDiskParams become shader uniforms. Each control is clamped into the range the
 * shader takes, and the fold average drive is the mean per-bin drive of the mono fold. The
 * settings panel is run through settings_ui in a headless GUI, and dragging its sliders past their
 * end shows slider limits narrower than the uniform clamps for some controls.
 */
#include "scene/chroma_disk/chroma_disk_uniforms.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "scene/chroma_disk/chroma_scene.hpp"
#include "support/headless_gui.hpp"

namespace corvanite {
namespace {

TEST(ChromaDiskUniforms, ControlsClampedToTheShaderRanges) {
    ChromaDiskParams low;
    low.disk_gain = -5.0f;
    low.inner_radius = -1.0f;
    low.base_radius = 0.0f;
    low.octave_blend = -1.0f;
    low.peak_narrowing = -1.0f;
    low.spoke_concavity = -1.0f;
    low.edge_softness = 0.0f;
    low.glow_strength = -1.0f;
    low.bloom_strength = -1.0f;
    low.palette_curve = -1.0f;
    // The second argument becomes fold_average_drive, clamped here to 0 and below to 1.
    const ChromaDiskUniforms l = chroma_disk_uniforms(low, -0.5f);
    EXPECT_EQ(l.disk_gain, 0.0f);
    EXPECT_EQ(l.inner_radius, 0.0f);
    // Most controls floor at 0; base radius and edge softness floor above it, at 0.02 and 0.001.
    EXPECT_EQ(l.base_radius, 0.02f);
    EXPECT_EQ(l.octave_blend, 0.0f);
    EXPECT_EQ(l.peak_narrowing, 0.0f);
    EXPECT_EQ(l.spoke_concavity, 0.0f);
    EXPECT_EQ(l.edge_softness, 0.001f);
    EXPECT_EQ(l.glow_strength, 0.0f);
    EXPECT_EQ(l.bloom_strength, 0.0f);
    EXPECT_EQ(l.palette_curve, 0.0f);
    EXPECT_EQ(l.fold_average_drive, 0.0f);

    ChromaDiskParams high;
    high.disk_gain = 5000.0f;  // no upper clamp on the gain
    high.inner_radius = 1.0f;
    high.base_radius = 1.0f;
    high.octave_blend = 9.0f;
    high.peak_narrowing = 9.0f;
    high.spoke_concavity = 9.0f;
    high.edge_softness = 1.0f;
    high.glow_strength = 9.0f;
    high.bloom_strength = 9.0f;
    high.palette_curve = 9.0f;
    const ChromaDiskUniforms h = chroma_disk_uniforms(high, 3.0f);
    EXPECT_EQ(h.disk_gain, 5000.0f);
    EXPECT_EQ(h.inner_radius, 0.45f);
    EXPECT_EQ(h.base_radius, 0.6f);
    EXPECT_EQ(h.octave_blend, 3.0f);
    EXPECT_EQ(h.peak_narrowing, 4.0f);
    EXPECT_EQ(h.spoke_concavity, 4.0f);
    EXPECT_EQ(h.edge_softness, 0.08f);
    EXPECT_EQ(h.glow_strength, 4.0f);
    EXPECT_EQ(h.bloom_strength, 4.0f);
    EXPECT_EQ(h.palette_curve, 2.0f);
    EXPECT_EQ(h.fold_average_drive, 1.0f);
    // The padding lane is always written as zero.
    EXPECT_EQ(h.padding, 0.0f);
}

TEST(ChromaDiskUniforms, FoldAverageDrive) {
    // Two bins: mono 0.01 and mono -0.3 (counts as 0), gain 100: (1 - e^-1 + 0) / 2.
    const std::vector<float> left{0.02f, -0.4f};
    const std::vector<float> right{0.0f, -0.2f};
    EXPECT_NEAR(chroma_fold_average_drive(left, right, 100.0f), (1.0 - std::exp(-1.0)) / 2.0, 1e-6);
    EXPECT_EQ(chroma_fold_average_drive(left, right, -3.0f), 0.0f);  // the gain counts from 0
    EXPECT_EQ(chroma_fold_average_drive({}, {}, 100.0f), 0.0f);
    // Channels of different lengths give 0 rather than a partial average.
    EXPECT_EQ(chroma_fold_average_drive(left, std::vector<float>{0.0f}, 100.0f), 0.0f);
}

TEST(ChromaScenePanel, SectionsAndSlidersWithTheStoredRanges) {
    ChromaScene scene;
    testing::HeadlessGui gui;
    const std::function<void()> body = [&] { scene.settings_ui(); };
    gui.frame(body);
    const char* labels[] = {"Geometry",        "Disk Gain",      "Inner Radius",  "Outer Base Radius",
                            "Octave Blend",    "Peak Narrowing", "Spoke Concavity", "Color",
                            "Palette Curve",   "Surface",        "Edge Softness", "Glow Strength",
                            "Bloom"};
    // Section headers and sliders share one log in display order.
    ASSERT_EQ(gui.log.items.size(), std::size(labels));
    for (std::size_t i = 0; i < std::size(labels); ++i) {
        EXPECT_EQ(gui.log.items[i].label, labels[i]);
    }
    EXPECT_TRUE(gui.shows("First/last octave stay pinned; curve shaping applies to the middle octaves"));
    // Dragging 400 px past the right end pins each slider at its maximum. That is 512 for the
    // gain, which the uniforms leave unbounded, and 0.3 for the inner radius, below the uniform
    // clamp of 0.45.
    gui.drag("Disk Gain", gui.item("Disk Gain").max_x + 400.0f, body);
    EXPECT_EQ(scene.params.disk_gain, 512.0f);
    gui.drag("Inner Radius", gui.item("Inner Radius").max_x + 400.0f, body);
    EXPECT_EQ(scene.params.inner_radius, 0.3f);
}

}  // namespace
}  // namespace corvanite
