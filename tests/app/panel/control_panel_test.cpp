// The control panel's layout at its default and narrowest widths, drawn with the program's fonts.

#include <gtest/gtest.h>

#include "app/panel/control_panel.hpp"
#include "app/panel/headless_gui.hpp"
#include "scene/panel_widgets.hpp"
#include "scene/scene_catalog.hpp"
#include "support/headless_gui.hpp"

namespace corvanite::app {
namespace {

// The panel with the Chroma 2 section open, `width` points wide; every widget it drew.
struct OpenPanel {
    // The display is 2400 points tall, the same height the panel is given below, and `true` loads
    // the program's fonts so text widths match what the program draws.
    HeadlessGui gui{1280.0f, 2400.0f, 1.0f, true};
    SceneManager scenes = SceneCatalog::build();
    ControlPanelState panel = ControlPanelState::create();
    AnalysisHealthSnapshot health;
    panel::ItemLog log;
    float content_right = 0.0f;  // where the row's widgets end
    float visible_right = 0.0f;  // where drawing is cut

    explicit OpenPanel(float width) {
        panel::set_item_log(&log);
        // One draw lambda serves every frame, so the frames that find and click draw the same
        // panel as the final one.
        auto draw = [&] { control_panel(scenes, panel, 60.0f, health, gui.fonts, 0.0f, std::nullopt); };
        gui.frame(draw);
        // Resizing by name needs the window to exist, hence the frame before it.
        ImGui::SetWindowSize("configuration", ImVec2(width, 2400.0f));
        EXPECT_TRUE(gui.click_id(HeadlessGui::id_in("configuration", "Chroma 2 Settings"), draw));
        // The find inside click_id draws many frames; clearing leaves only the widgets of the one
        // frame drawn next.
        log.items.clear();
        gui.frame(draw);
        content_right = HeadlessGui::drawn("configuration")->WorkRect.Max.x;
        visible_right = HeadlessGui::drawn("configuration")->InnerClipRect.Max.x;
    }
    ~OpenPanel() { panel::set_item_log(nullptr); }
};

TEST(ControlPanel, SliderLabelsOfUpToEighteenCharactersFitBesideTheirSlidersAtTheDefaultWidth) {
    OpenPanel open(kPanelDefaultWidth);
    const panel::ItemRecord* resolution = open.log.find("Render Resolution");
    ASSERT_NE(resolution, nullptr);
    std::size_t checked = 0;
    for (const panel::ItemRecord& item : open.log.items) {
        // Labels are counted in code points, not bytes, so an 18-character label with multi-byte
        // letters still counts.
        if (item.label.empty() || testing::code_points(item.label).size() > 18) {
            continue;
        }
        ++checked;
        EXPECT_LE(item.max_x, open.visible_right) << item.label;
    }
    // Keeps the test from passing with almost no labels checked.
    EXPECT_GT(checked, 20u);
}

TEST(ControlPanel, AtTheNarrowestWidthSlidersKeepTwoFifthsOfTheRow) {
    OpenPanel open(kPanelMinWidth);
    const panel::ItemRecord* gain = open.log.find("Disk Gain");
    ASSERT_NE(gain, nullptr);
    // The row runs from the slider's left edge to the end of the work area, and the frame is the
    // item's width less its label and the gap before it. A 200-point row needs a frame of at least
    // 80.
    const float row = open.content_right - gain->min_x;
    const float frame = gain->max_x - gain->min_x - ImGui::CalcTextSize("Disk Gain").x -
                        ImGui::GetStyle().ItemInnerSpacing.x;
    EXPECT_GE(frame, 0.4f * row) << frame << " of " << row;
}

}  // namespace
}  // namespace corvanite::app
