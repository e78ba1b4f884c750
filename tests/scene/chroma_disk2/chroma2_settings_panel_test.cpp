/*
 * Checks the Chroma2 settings panel at two levels. The first level is its pure tables and helpers:
 * slider specs, the resolution readout, value settling, freeze controls and the appearance reset.
 * The second is the drawn panel, driven frame by frame through a headless GUI. kExpectedSliders is
 * the single reference list: it is compared index by index against the specs that all_specs()
 * gathers, and in order against the labels the GUI logs while drawing. PanelFixture owns one scene
 * and one GUI and passes a callback that draws scene.settings_ui() to every GUI call. Its helpers
 * open every section or drag a slider past either end, always drawing a fresh frame before reading
 * an item's rectangle.
 */
#include "scene/chroma_disk2/chroma2_settings_panel.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "scene/chroma_disk2/chroma2_scene.hpp"
#include "scene/chroma_disk2/chroma2_tuning_sections.hpp"
#include "support/headless_gui.hpp"

namespace corvanite {
namespace {

using testing::HeadlessGui;

// Every slider of the panel in the order it is drawn with all sections open: label, range,
// logarithmic.
struct ExpectedSlider {
    // Compared with STREQ against the spec's label, and searched for among the labels of the drawn
    // items.
    const char* label;
    float min;
    float max;
    // True exactly where the spec's scale is expected to be panel::SliderScale::Logarithmic.
    bool log;
};
// Order matters twice over: the table test pairs entry i with spec i, and the draw test requires
// each label to be found at or after the previous one. Only entry 0 is expected to carry a nonzero
// step (0.05).
const ExpectedSlider kExpectedSliders[] = {
    {"Render Resolution", 0.5f, 1.0f, false},
    {"Disk Gain", 1.0f, 128.0f, false},
    {"Inner Radius", 0.0f, 0.45f, false},
    {"Outer Base Radius", 0.04f, 0.6f, false},
    {"Peak Narrowing", 0.0f, 4.0f, false},
    {"Edge Softness", 0.002f, 0.05f, false},
    {"Band Softness", 0.05f, 1.5f, true},
    {"Glow Strength", 0.0f, 4.0f, false},
    {"Glow Emission Ramp", 0.0f, 1.0f, false},
    {"Glow Spike Softening", 0.0f, 1.0f, false},
    {"Audibility", 0.0f, 1.0f, false},
    {"Tonal Gating", 0.0f, 1.0f, false},
    {"Auto Exposure", 0.0f, 1.0f, false},
    {"Exposure Ref (sone)", 1.0f, 40.0f, false},
    {"Tonal Half-Point", 0.005f, 0.5f, true},
    {"Tonal Gate Slope", 0.25f, 4.0f, true},
    {"Audibility Gamma", 0.25f, 4.0f, true},
    {"Root Core", 0.0f, 2.0f, false},
    {"Interval Braces", 0.0f, 2.0f, false},
    {"Melodic Current", 0.0f, 2.0f, false},
    {"Current Threshold (σ)", 1.5f, 5.0f, false},
    {"Pulse-Clarity Assist (σ/clarity)", 0.0f, 4.0f, false},
    {"Predecessor Memory (s)", 0.35f, 1.5f, false},
    {"Max Predecessor Gap (s)", 0.2f, 0.65f, false},
    {"Minimum Angular Concentration", 0.0f, 0.9f, false},
    {"Trail Length", 0.04f, 0.3f, false},
    {"Ribbon Width", 0.35f, 2.5f, false},
    {"Aura Spread", 0.25f, 2.5f, false},
    {"Head Size", 0.35f, 2.0f, false},
    {"Head Form", 0.0f, 1.0f, false},
    {"Braiding", 0.0f, 2.5f, false},
    {"Twist", 0.0f, 5.0f, false},
    {"Gesture Duration", 0.5f, 2.0f, false},
    {"Attack Ease", 0.03f, 0.5f, false},
    {"Hold / Fade Start", 0.1f, 1.4f, false},
    {"Release", 0.1f, 1.8f, false},
    {"Internal Flow", 0.0f, 3.0f, false},
    {"Spectral Color", 0.0f, 1.25f, false},
    {"Saturation", 0.0f, 2.0f, false},
    {"Color Sweep", 0.0f, 1.0f, false},
    {"Pearl Highlight", 0.0f, 2.0f, false},
    {"Aura", 0.0f, 2.0f, false},
    {"Relief", 0.0f, 1.5f, false},
    {"Repetition Emphasis", 0.0f, 2.0f, false},
    {"Quiet-Event Lift", 0.0f, 1.0f, false},
    {"Onset Blooms", 0.0f, 2.0f, false},
    {"Bloom Threshold (σ)", 1.5f, 5.0f, false},
    {"Lifetime (s)", 0.2f, 1.0f, false},
    {"Projection", 0.25f, 1.5f, false},
    {"Retained Spectrum", 0.0f, 1.0f, false},
    {"Chroma Inheritance", 0.0f, 1.0f, false},
    {"Noise Air", 0.0f, 2.0f, false},
    {"Air Twinkle", 0.0f, 2.0f, false},
    {"Pulse Breathing", 0.0f, 0.5f, false},
    {"Roughness Tremor", 0.0f, 1.5f, false},
    {"Sharpness Temperature", 0.0f, 1.5f, false},
    {"Pitch Rays", 0.0f, 2.0f, false},
    {"Root Fusion Gamma", 0.0f, 4.0f, true},
    {"Root Transparency Gamma", 0.0f, 4.0f, true},
    {"Noise Contrast", 0.25f, 4.0f, true},
    {"Pulse Clarity Floor", 0.0f, 0.9f, false},
    {"Roughness Half-Point", 0.02f, 5.0f, true},
    {"Temperature Neutral", 0.2f, 4.0f, true},
    {"Temperature Span", 0.1f, 4.0f, true},
    {"Ray Minimum", 0.0f, 0.5f, false},
};

// Every slider spec of the panel's tables, keyed by label.
std::vector<panel::SliderSpec> all_specs() {
    // The order of the add_* calls below must match kExpectedSliders entry for entry, because the
    // table test compares the two by index.
    std::vector<panel::SliderSpec> specs;
    // Rows addressing Chroma2Params are resolved through chroma2_param_fields(), while add_current
    // below resolves its rows through melodic_current_fields(), since those tables address
    // MelodicCurrentAppearance.
    const auto add_params = [&](std::span<const panel::FieldSlider<Chroma2Params>> rows) {
        for (const auto& row : rows) {
            specs.push_back(panel::spec_of(row, chroma2_param_fields()));
        }
    };
    const auto add_current = [&](std::span<const panel::FieldSlider<MelodicCurrentAppearance>> rows) {
        for (const auto& row : rows) {
            specs.push_back(panel::spec_of(row, melodic_current_fields()));
        }
    };
    add_params(chroma2_performance_sliders());
    add_params(chroma2_geometry_sliders());
    add_params(chroma2_surface_sliders());
    add_params(chroma2_hearing_sliders());
    add_params(chroma2_calibration_sliders());
    // The melodic-current detection and appearance tables sit between the layer tables before the
    // current and those before the blooms, which follows the draw order the panel test expects.
    add_params(chroma2_layer_sliders_before_current());
    add_params(current_detection_sliders());
    add_current(current_shape_sliders());
    add_current(current_motion_sliders());
    add_current(current_color_sliders());
    add_params(chroma2_layer_sliders_before_blooms());
    add_params(onset_bloom_tuning_sliders());
    add_params(chroma2_layer_sliders_after_blooms());
    add_params(percept_calibration_sliders());
    return specs;
}

// open_every_section clicks these titles in this order. "Melodic current tuning" comes before
// "Detection & selection", "Shape", "Motion" and "Color & material", which the reset test also
// opens after it.
const char* const kSections[] = {"Calibration",  "Melodic current tuning", "Detection & selection",
                                 "Shape",        "Motion",                 "Color & material",
                                 "Onset bloom tuning", "Percept calibration", "Percept diagnostics"};

struct PanelFixture : ::testing::Test {
    Chroma2Scene scene;
    HeadlessGui gui;
    // Passed to every gui call as that frame's draw code. Capturing this makes each frame read the
    // fixture's current scene.
    std::function<void()> body = [this] { scene.settings_ui(); };

    void open_every_section() {
        for (const char* title : kSections) {
            gui.click(title, body);
        }
        // One more frame after the last click, so the log holds the panel drawn with every section
        // open.
        gui.frame(body);
    }
    // The frame is drawn first so gui.item(label) returns this frame's rectangle. Aiming 200 px
    // left of it drives the value to its minimum whatever the slider's width.
    void drag_to_left_end(const char* label) {
        gui.frame(body);
        gui.drag(label, gui.item(label).min_x - 200.0f, body);
    }
    // Same as the left-end helper, but aims 400 px past the right edge so the drag saturates at
    // the maximum.
    void drag_to_right_end(const char* label) {
        gui.frame(body);
        gui.drag(label, gui.item(label).max_x + 400.0f, body);
    }
};

TEST(Chroma2PanelTables, EverySliderHasItsLabelRangeScaleAndHelpText) {
    const auto specs = all_specs();
    // ASSERT rather than EXPECT so the indexed loop never reads past either array when the counts
    // differ.
    ASSERT_EQ(specs.size(), std::size(kExpectedSliders));
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const ExpectedSlider& e = kExpectedSliders[i];
        SCOPED_TRACE(e.label);
        EXPECT_STREQ(specs[i].label, e.label);
        EXPECT_EQ(specs[i].min, e.min);
        EXPECT_EQ(specs[i].max, e.max);
        EXPECT_EQ(specs[i].scale == panel::SliderScale::Logarithmic, e.log);
        ASSERT_NE(specs[i].help, nullptr);
        // Requires help text longer than 20 characters, so every slider carries a real
        // explanation.
        EXPECT_GT(std::string(specs[i].help).size(), 20u);
        // Only index 0 (Render Resolution) snaps, to 0.05; every other spec must have step 0,
        // which means continuous.
        EXPECT_EQ(specs[i].step, i == 0 ? 0.05f : 0.0f);
    }
}

TEST(Chroma2PanelTables, RenderResolutionReadout) {
    // 0.8 per axis squares to 0.64 of the pixel area, hence "64% of native pixels"; 0.5 gives 25%.
    EXPECT_EQ(render_resolution_readout(0.8f), "80% per axis  •  64% of native pixels");
    EXPECT_EQ(render_resolution_readout(0.5f), "50% per axis  •  25% of native pixels");
    EXPECT_EQ(render_resolution_readout(1.0f), "100% per axis  •  100% of native pixels");
}

// With step 0.05 and range [0.5, 1]: 0.79 settles to 0.8 and 0.826 to 0.85, the nearest points on
// the 0.05 grid; 0.51 drops to 0.5, and 1.2 is clamped to the max.
TEST(Chroma2PanelTables, SettledValuesLieOnTheStepGridAndInRange) {
    const panel::SliderSpec resolution{"Render Resolution", 0.5f, 1.0f, panel::SliderScale::Linear, 0.05f};
    EXPECT_EQ(panel::settle_slider_value(resolution, 0.79f), 0.8f);
    EXPECT_EQ(panel::settle_slider_value(resolution, 0.826f), 0.85f);
    EXPECT_EQ(panel::settle_slider_value(resolution, 0.51f), 0.5f);
    EXPECT_EQ(panel::settle_slider_value(resolution, 1.2f), 1.0f);
    // Built with only a label and a range, so the step defaults to no snapping: values are only
    // clamped (200 to 128, -3 to 1), and 37.25 passes through unchanged.
    const panel::SliderSpec gain{"Disk Gain", 1.0f, 128.0f};
    EXPECT_EQ(panel::settle_slider_value(gain, 200.0f), 128.0f);
    EXPECT_EQ(panel::settle_slider_value(gain, -3.0f), 1.0f);
    EXPECT_EQ(panel::settle_slider_value(gain, 37.25f), 37.25f);
}

// The arguments are the current state, the checkbox's new value (std::nullopt when untouched) and
// whether recapture was clicked this frame.
TEST(Chroma2PanelTables, FreezeControls) {
    using F = FreezeControls;
    // Ticking freezes; a recapture click while frozen leaves the recapture pending.
    EXPECT_EQ(apply_freeze_controls(F{false, false}, true, false).freeze_analysis, true);
    EXPECT_EQ(apply_freeze_controls(F{true, false}, std::nullopt, true).recapture_pending, true);
    // Unticking, or being unfrozen at all, drops a pending recapture in the same frame.
    const F unticked = apply_freeze_controls(F{true, true}, false, false);
    EXPECT_FALSE(unticked.freeze_analysis);
    EXPECT_FALSE(unticked.recapture_pending);
    // Already unfrozen with a stale pending flag and no input: the flag is still cleared.
    EXPECT_FALSE(apply_freeze_controls(F{false, true}, std::nullopt, false).recapture_pending);
    // A pending recapture stays while frozen until the update takes the snapshot.
    EXPECT_TRUE(apply_freeze_controls(F{true, true}, std::nullopt, false).recapture_pending);
}

// With every section closed, only the top-level sliders and the focus combo are drawn. The freeze
// checkbox and the sliders inside sections must not appear in the log at all.
TEST_F(PanelFixture, ClosedSectionsDrawOnlyTheTopLevelControls) {
    gui.frame(body);
    for (const char* label : {"Render Resolution", "Disk Gain", "Band Softness", "Exposure Ref (sone)", "Root Core",
                              "Onset Blooms", "Pitch Rays", "Layer focus"}) {
        EXPECT_NE(gui.log.find(label), nullptr) << label;
    }
    for (const char* label : {"Freeze analysis", "Tonal Half-Point", "Trail Length", "Lifetime (s)", "Ray Minimum"}) {
        EXPECT_EQ(gui.log.find(label), nullptr) << label;
    }
    // No grid is drawn (nor its diagnostics copied) while its section is closed.
    EXPECT_FALSE(gui.shows("CQT sample"));
    EXPECT_FALSE(gui.shows("Root Hz / salience"));
    // The default scene's render scale produces the 0.8 readout, which is drawn even with every
    // section closed.
    EXPECT_TRUE(gui.shows("80% per axis  •  64% of native pixels"));
}

TEST_F(PanelFixture, WithEverySectionOpenEveryControlIsDrawnInOrder) {
    open_every_section();
    std::vector<std::string> drawn;
    for (const auto& item : gui.log.items) {
        drawn.push_back(item.label);
    }
    std::size_t at = 0;
    for (const ExpectedSlider& e : kExpectedSliders) {
        // Each search starts at the previous match, so one pass over the log checks both presence
        // and relative order.
        const auto it = std::find(drawn.begin() + static_cast<std::ptrdiff_t>(at), drawn.end(), e.label);
        ASSERT_NE(it, drawn.end()) << e.label << " missing or out of order";
        at = static_cast<std::size_t>(it - drawn.begin());
    }
    // These controls are not sliders and are absent from the table, so only their presence is
    // checked.
    for (const char* label : {"Freeze analysis", "Stereo fold", "Layer focus", "Reset appearance to defaults"}) {
        EXPECT_NE(gui.log.find(label), nullptr) << label;
    }
    EXPECT_TRUE(gui.shows("CQT sample"));
    EXPECT_TRUE(gui.shows("Drawn braces / current events / blooms / rays"));
    EXPECT_TRUE(gui.shows("Live analysis"));
}

TEST_F(PanelFixture, EveryCharacterOfEveryTextHasAGlyph) {
    open_every_section();
    // The panel found the renderer's strong, small and monospace fonts.
    EXPECT_EQ(panel::find_font(panel::kStrongFontName), gui.fonts.bold);
    EXPECT_EQ(panel::find_font(panel::kSmallFontName), gui.fonts.small);
    EXPECT_EQ(panel::find_font(panel::kMonospaceFontName), gui.fonts.mono);
    // More than 150 logged texts shows the whole expanded panel was drawn before glyph coverage is
    // judged.
    ASSERT_GT(gui.log.texts.size(), 150u);
    std::size_t non_ascii = 0;
    for (const std::string& text : gui.log.texts) {
        for (const std::uint32_t c : testing::code_points(text)) {
            // A newline breaks the line rather than being drawn, so it needs no glyph.
            if (c == '\n') {
                continue;
            }
            non_ascii += c > 0x7f ? 1 : 0;
            // Each of the four fonts must hold the glyph itself; FindGlyphNoFallback returns null
            // rather than substituting the fallback character.
            for (ImFont* font : {gui.fonts.regular, gui.fonts.bold, gui.fonts.small, gui.fonts.mono}) {
                EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                    << "U+" << std::hex << c << " in \"" << text << "\" (" << font->GetDebugName() << ")";
            }
        }
    }
    // More than 20 non-ASCII code points guarantees that the coverage check covered characters
    // beyond ASCII.
    EXPECT_GT(non_ascii, 20u);
}

// One drag must change disk_gain, and the serialized controls must hold the same float widened to
// double. The value then pins to 128 at the right end and to 1 at the left.
TEST_F(PanelFixture, DraggingASliderReachesTheSceneAndItsStoredControls) {
    const float before = scene.params.disk_gain;
    gui.frame(body);
    const auto& r = gui.item("Disk Gain");
    gui.drag("Disk Gain", (r.min_x + r.max_x) * 0.3f, body);
    EXPECT_NE(scene.params.disk_gain, before);
    auto stored = scene.serialize_controls();
    // serialize_controls returns an optional-like value; it is dereferenced below only after this
    // check.
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["params"]["disk_gain"].get<double>(), static_cast<double>(scene.params.disk_gain));
    drag_to_right_end("Disk Gain");
    EXPECT_EQ(scene.params.disk_gain, 128.0f);
    drag_to_left_end("Disk Gain");
    EXPECT_EQ(scene.params.disk_gain, 1.0f);
}

// Whatever point the drag lands on, the value must sit exactly on the grid 0.5 + k·0.05 (for
// example 0.65 gives k = 3). scene.render_scale() must also report the same value at once.
TEST_F(PanelFixture, RenderResolutionMovesInStepsOf005) {
    gui.frame(body);
    const auto& r = gui.item("Render Resolution");
    for (const float fraction : {0.2f, 0.33f, 0.47f, 0.61f}) {
        gui.drag("Render Resolution", r.min_x + (r.max_x - r.min_x) * fraction, body);
        const float v = scene.params.render_scale;
        const float step = std::round((v - 0.5f) / 0.05f);
        EXPECT_EQ(v, static_cast<float>(0.5 + step * 0.05)) << v;
        EXPECT_EQ(scene.render_scale(), v);
    }
    drag_to_left_end("Render Resolution");
    EXPECT_EQ(scene.params.render_scale, 0.5f);
    // The drag's frame has already drawn; this frame renders the readout for the settled 0.5.
    gui.frame(body);
    EXPECT_TRUE(gui.shows("50% per axis  •  25% of native pixels"));
}

// Drives ImGui's IO by hand: hover 6 px inside the left edge, press in the next frame, then move
// past the right edge. The readout must show 100% in the same frame the slider moves, so it has to
// be computed after the slider is handled.
TEST_F(PanelFixture, TheResolutionReadoutFollowsTheSliderInTheSameFrame) {
    gui.frame(body);
    const panel::ItemRecord r = gui.item("Render Resolution");
    const float y = (r.min_y + r.max_y) * 0.5f;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(r.min_x + 6.0f, y);
    gui.frame(body);
    io.MouseDown[0] = true;
    gui.frame(body);
    const float before = scene.params.render_scale;
    io.MousePos = ImVec2(r.max_x + 400.0f, y);
    gui.frame(body);  // the slider moves in this frame
    ASSERT_NE(scene.params.render_scale, before);
    ASSERT_EQ(scene.params.render_scale, 1.0f);
    EXPECT_TRUE(gui.shows("100% per axis  •  100% of native pixels"));
    // Releasing the button and moving the pointer off-screen leaves the IO idle after the test.
    io.MouseDown[0] = false;
    gui.frame(body);
    io.MousePos = ImVec2(-100.0f, -100.0f);
    gui.frame(body);
}

// Logarithmic sliders whose minimum is 0 must still reach exactly 0 at the left end, exactly 4 at
// the right end, and step out of 0 to a value in [1e-6, 2e-6).
TEST_F(PanelFixture, LogarithmicSlidersReachExactlyZeroAndThenStartAtOneMillionth) {
    open_every_section();
    for (const char* label : {"Root Fusion Gamma", "Root Transparency Gamma"}) {
        SCOPED_TRACE(label);
        drag_to_right_end(label);
        // The label "Root Transparency Gamma" is bound to params.root_presence_gamma.
        EXPECT_EQ(label == std::string("Root Fusion Gamma") ? scene.params.root_fusion_gamma
                                                             : scene.params.root_presence_gamma,
                  4.0f);
        drag_to_left_end(label);
        EXPECT_EQ(label == std::string("Root Fusion Gamma") ? scene.params.root_fusion_gamma
                                                             : scene.params.root_presence_gamma,
                  0.0f);
    }
    // Walking right from the left end, the first value above 0 is about 1e-6.
    gui.frame(body);
    const auto r = gui.item("Root Fusion Gamma");
    float first_positive = 0.0f;
    // Steps right 1 px at a time for at most 59 px, stopping at the first frame where the value
    // leaves 0.
    for (float x = r.min_x + 1.0f; x < r.min_x + 60.0f && first_positive == 0.0f; x += 1.0f) {
        gui.drag("Root Fusion Gamma", x, body);
        first_positive = scene.params.root_fusion_gamma;
    }
    EXPECT_GE(first_positive, 1e-6f);
    EXPECT_LT(first_positive, 2e-6f);
    // Logarithmic sliders starting above 0 reach their minimum.
    drag_to_left_end("Noise Contrast");
    EXPECT_EQ(scene.params.noise_contrast_gamma, 0.25f);
    drag_to_right_end("Pulse Clarity Floor");
    EXPECT_EQ(scene.params.pulse_clarity_floor, 0.9f);
}

// Typed text is clamped like a drag: "200" gives 128 and "-1" gives 0.
TEST_F(PanelFixture, TypedNumbersAreClampedToTheRange) {
    gui.type_into("Disk Gain", "200", body);
    EXPECT_EQ(scene.params.disk_gain, 128.0f);
    gui.type_into("Inner Radius", "-1", body);
    EXPECT_EQ(scene.params.inner_radius, 0.0f);
}

TEST_F(PanelFixture, LayerFocusChangesOnlyTheFocus) {
    const Chroma2Params params = scene.params;
    // The first click opens the combo, and the frame draws its popup so the row can be clicked
    // next. The whole params struct must compare equal afterwards.
    gui.click("Layer focus", body);
    gui.frame(body);
    gui.click("No percept layers", body);
    EXPECT_EQ(scene.percept_focus, PerceptFocus::None);
    EXPECT_EQ(scene.params, params);
    // The list shows eight rows at a time, scrolled to the current one.
    gui.click("Layer focus", body);
    gui.click("Root Core only", body);
    EXPECT_EQ(scene.percept_focus, PerceptFocus::RootCore);
    EXPECT_EQ(scene.params, params);
}

// Stereo fold lives inside Calibration. Picking the row labelled "Better ear (max) — diagnostic"
// must store StereoFold::BetterEar.
TEST_F(PanelFixture, StereoFoldComboStoresThePickedRow) {
    gui.click("Calibration", body);
    gui.click("Stereo fold", body);
    gui.frame(body);
    gui.click("Better ear (max) — diagnostic", body);
    EXPECT_EQ(scene.params.stereo_fold, StereoFold::BetterEar);
}

TEST_F(PanelFixture, FreezeRecaptureAndRelease) {
    gui.click("Calibration", body);
    EXPECT_TRUE(gui.shows("Live analysis"));
    // "Recapture now" is drawn only while frozen.
    EXPECT_EQ(gui.log.find("Recapture now"), nullptr);

    gui.click("Freeze analysis", body);
    EXPECT_TRUE(scene.freeze.freeze_analysis);
    EXPECT_TRUE(gui.shows("Capture pending"));
    // Stands in for the scene update taking its snapshot. Once frozen_snapshot is non-null, the
    // status line changes from "Capture pending" to "Frozen snapshot active".
    scene.freeze.frozen_snapshot = std::make_shared<const ProductHistories>(ProductHistories::create(48000.0f));
    gui.frame(body);
    EXPECT_TRUE(gui.shows("Frozen snapshot active"));

    gui.click("Recapture now", body);
    EXPECT_TRUE(scene.freeze.recapture_pending);

    gui.click("Freeze analysis", body);
    EXPECT_FALSE(scene.freeze.freeze_analysis);
    EXPECT_FALSE(scene.freeze.recapture_pending);
    EXPECT_EQ(gui.log.find("Recapture now"), nullptr);

    // A pending recapture left set while not frozen is dropped.
    scene.freeze.recapture_pending = true;
    gui.frame(body);
    EXPECT_FALSE(scene.freeze.recapture_pending);
}

// Predecessor Memory drives attack_trace_lifetime_s, which is a detection parameter, so the reset
// leaves its 1.5 in place. Trail Length goes from its 0.3 maximum back to its 0.2 default.
TEST_F(PanelFixture, ResetAppearanceRestoresOnlyTheAppearance) {
    gui.click("Melodic current tuning", body);
    gui.click("Detection & selection", body);
    gui.click("Shape", body);
    drag_to_right_end("Predecessor Memory (s)");
    drag_to_right_end("Trail Length");
    ASSERT_EQ(scene.params.attack_trace_lifetime_s, 1.5f);
    ASSERT_EQ(scene.params.melodic_current.trail_length, 0.3f);
    gui.click("Reset appearance to defaults", body);
    EXPECT_EQ(scene.params.melodic_current.trail_length, 0.2f);
    EXPECT_EQ(scene.params.attack_trace_lifetime_s, 1.5f);
}

// All 20 appearance fields start at 0. After the reset, each must equal its default in
// melodic_current_fields() order, while attack_trace_threshold_sigma outside the appearance keeps
// 4.0.
TEST(Chroma2TuningSections, ResetGivesTheAppearanceDefaults) {
    Chroma2Params params;
    params.melodic_current = MelodicCurrentAppearance{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    params.attack_trace_threshold_sigma = 4.0f;
    reset_melodic_current_appearance(params);
    const float expected[] = {0.2f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f, 2.1f, 1.0f, 1.0f, 0.16f,
                              0.55f, 0.78f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    const auto fields = melodic_current_fields();
    ASSERT_EQ(fields.size(), std::size(expected));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // fields[i].number is a pointer to a float member of MelodicCurrentAppearance, applied
        // here with .*.
        EXPECT_EQ(params.melodic_current.*fields[i].number, expected[i]) << fields[i].name;
    }
    EXPECT_EQ(params.attack_trace_threshold_sigma, 4.0f);
}

}  // namespace
}  // namespace corvanite
