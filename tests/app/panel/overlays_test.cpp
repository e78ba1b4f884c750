/*
 * Checks draw_overlays together with the text helpers scene_failure_text, format_duration and
 * format_rate. draw_overlays draws the panel window "configuration", a shortcuts line, a
 * scene-failure banner and a capture-status strip. Frame holds the state handed to draw_overlays,
 * and each test drives it through HeadlessGui frames, changing window sizes or section state
 * between frames through Dear ImGui's window lookup. The tests pin where each window sits, the
 * width the panel reports as covered and that width's lower bound. They also check that texts of
 * any length are drawn cut short while the state keeps them whole.
 */
#include "app/panel/overlays.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/panel/health_format.hpp"
#include "app/panel/headless_gui.hpp"
#include "app/panel/shown_text.hpp"
#include "scene/scene_catalog.hpp"

namespace corvanite::app {
namespace {

struct Frame {
    SceneManager scenes = SceneCatalog::build();
    // The source lister returns none, so no device is listed.
    ControlPanelState panel = ControlPanelState::create([] { return std::vector<audio::AudioSource>{}; });
    AnalysisHealthSnapshot health;
    std::optional<SceneNotice> notice;

    void draw(bool gui_visible, const OverlayStatus* status = nullptr) {
        OverlayInputs in{scenes, 60.0f, notice, status, gui_visible, panel, health, {}, std::nullopt};
        draw_overlays(in);
    }
};

TEST(Overlays, PanelCoversItsWidthAndHidingItClearsTheWidthAndTheHelpLine) {
    // covered_width follows the framebuffer scale, 560 at scale 2, while the help line's position
    // stays at 280 in display points.
    for (float scale : {1.0f, 2.0f}) {
        HeadlessGui gui(1280.0f, 720.0f, scale);
        Frame f;
        gui.frame([&] { f.draw(true); });
        EXPECT_FLOAT_EQ(f.panel.covered_width, 280.0f * scale);
        ASSERT_NE(HeadlessGui::drawn("configuration"), nullptr);
        ImGuiWindow* help = HeadlessGui::drawn("corvanite-shortcuts");
        ASSERT_NE(help, nullptr);
        EXPECT_FLOAT_EQ(help->Pos.x, 280.0f);  // to the right of the panel, along the bottom
        EXPECT_FLOAT_EQ(help->Pos.y + help->Size.y, 720.0f);
        gui.frame([&] { f.draw(false); });
        // Hiding the panel resets the covered width to zero, and neither the panel nor the help
        // line is drawn.
        EXPECT_EQ(f.panel.covered_width, 0.0f);
        EXPECT_EQ(HeadlessGui::drawn("configuration"), nullptr);
        EXPECT_EQ(HeadlessGui::drawn("corvanite-shortcuts"), nullptr);
    }
}

TEST(Overlays, BannerAboveStatusAbovePanel) {
    HeadlessGui gui;
    Frame f;
    f.notice = SceneNotice{"chroma_disk2", "views failed"};
    const OverlayStatus saved{"Frame saved: /tmp/x.png", false};
    gui.frame([&] { f.draw(true, &saved); });
    ImGuiWindow* banner = HeadlessGui::drawn("corvanite-status-banner");
    ImGuiWindow* status = HeadlessGui::drawn("corvanite-frame-capture-status");
    ImGuiWindow* panel = HeadlessGui::drawn("configuration");
    ASSERT_TRUE(banner && status && panel);
    // The banner sits at the top across the full 1280 width, the status strip directly below it,
    // and the panel fills the rest down to the bottom at 720.
    EXPECT_EQ(banner->Pos.y, 0.0f);
    EXPECT_GE(banner->Size.y, 20.0f);
    EXPECT_FLOAT_EQ(status->Pos.y, banner->Size.y);
    EXPECT_FLOAT_EQ(panel->Pos.y, banner->Size.y + status->Size.y);
    EXPECT_FLOAT_EQ(panel->Pos.y + panel->Size.y, 720.0f);
    EXPECT_FLOAT_EQ(banner->Size.x, 1280.0f);
    // Hidden panel: the strips stay.
    gui.frame([&] { f.draw(false, &saved); });
    EXPECT_NE(HeadlessGui::drawn("corvanite-status-banner"), nullptr);
    EXPECT_NE(HeadlessGui::drawn("corvanite-frame-capture-status"), nullptr);
}

TEST(Overlays, PanelWidthStaysAfterHideAndShowAndNeverBelowTheMinimum) {
    HeadlessGui gui;
    Frame f;
    gui.frame([&] { f.draw(true); });
    // The window must exist before it can be resized by name, hence the frame before; the new size
    // shows in the next frame.
    ImGui::SetWindowSize("configuration", ImVec2(400.0f, 100.0f));
    gui.frame([&] { f.draw(true); });
    EXPECT_FLOAT_EQ(f.panel.covered_width, 400.0f);
    gui.frame([&] { f.draw(false); });
    gui.frame([&] { f.draw(true); });
    // Hiding and showing again keeps the 400 the panel was resized to.
    EXPECT_FLOAT_EQ(f.panel.covered_width, 400.0f);
    ImGui::SetWindowSize("configuration", ImVec2(100.0f, 100.0f));
    gui.frame([&] { f.draw(true); });
    // A 100-wide panel is widened to 220, the minimum width.
    EXPECT_FLOAT_EQ(f.panel.covered_width, 220.0f);
}

TEST(Overlays, SceneFailureTextNamesTheLog) {
    const SceneNotice n{"chroma_disk", "cqt view missing"};
    // Without a log path the text says no log could be written; with one it ends by naming the
    // file.
    EXPECT_EQ(scene_failure_text(n, std::nullopt),
              "Scene \"chroma_disk\" stopped rendering: cqt view missing\nThe window is still responding -- press Tab "
              "and pick another scene. No log file could be written for this run.");
    EXPECT_EQ(scene_failure_text(n, std::filesystem::path("/l/corvanite.log")),
              "Scene \"chroma_disk\" stopped rendering: cqt view missing\nThe window is still responding -- press Tab "
              "and pick another scene. Log file: /l/corvanite.log");
}

// Opens a collapsing section of the panel as a click would: its open state lives in the
// panel window's storage under the id of its title.
void open_section(const char* title) {
    ImGuiWindow* window = ImGui::FindWindowByName("configuration");
    window->StateStorage.SetInt(ImHashStr(title, 0, window->ID), 1);
}

// Every text from outside the program, 100,000 characters long, with the sections that show
// them open: each window draws it cut short. Drawn whole, a wrapped one alone would overflow
// the 16-bit indices of its window's vertices, and the toolkit aborts.
TEST(Overlays, OutsideTextsOfAnyLengthAreDrawnCutShort) {
    HeadlessGui gui(1280.0f, 720.0f, 1.0f, true);
    Frame f;
    std::string text;
    // Builds at least 100,000 bytes: every ninth piece is a blank so wrapped text has break
    // points, and the others alternate a two-byte letter and a one-byte x.
    for (int i = 0; text.size() < 100000; ++i) {
        text += i % 9 == 0 ? std::string(" ") : std::string(i % 2 == 0 ? "\xD0\x96" : "x");  // Ж
    }
    const audio::AudioSource source{text,
                                    audio::AudioSourceIdentity{audio::AudioSourceIdentity::ById{
                                        "long", audio::AudioSourceKind::OutputDevice}},
                                    audio::AudioSourceKind::OutputDevice, true};
    f.panel.set_sources({source});
    // The same text goes into every field that shows outside text: source label, GPU name,
    // warning, preset name and status, capture failure, scene notice, status strip and log path.
    f.panel.gpu_name = text;
    f.panel.settings_warning = text;
    f.panel.preset_entries = {{text, "/p/long.json"}};
    f.panel.selected_preset = "/p/long.json";
    f.panel.pending_confirmation = settings::SettingsRequest::remove("/p/long.json");
    f.panel.preset_status = text;
    f.panel.capture_status = audio::CaptureStatus::failed(text);
    f.notice = SceneNotice{"chroma_disk2", text};
    const OverlayStatus status{text, true};
    const std::optional<std::filesystem::path> log_path = std::filesystem::path("/logs") / text;
    const auto draw = [&] {
        OverlayInputs in{f.scenes, 60.0f, f.notice, &status, true, f.panel, f.health, gui.fonts, log_path};
        draw_overlays(in);
    };
    gui.frame(draw);
    // Opened between frames, so the following frames draw the contents of both sections.
    open_section("Audio");
    open_section("Presets");
    // Over the log's row: its tooltip shows the whole path.
    const std::string log_row = fmt::format("{}", Shown{std::filesystem::path(text).native()});
    ASSERT_TRUE(gui.find(HeadlessGui::id_in("configuration", log_row.c_str()), draw).has_value());
    // find leaves the mouse on the row, so this frame draws the row's tooltip.
    gui.frame(draw);
    for (const char* window : {"corvanite-status-banner", "corvanite-frame-capture-status", "configuration",
                               "##Tooltip_00"}) {
        ImGuiWindow* drawn = HeadlessGui::drawn(window);
        ASSERT_NE(drawn, nullptr) << window;
        // Each text is at most a thousand characters, four vertices each.
        EXPECT_LT(drawn->DrawList->VtxBuffer.Size, 40000) << window;
    }
    // Only the drawing is cut: the state still holds the whole text.
    EXPECT_EQ(f.panel.preset_entries[0].name, text);
    EXPECT_EQ(f.panel.capture_status.text, text);
}

TEST(HealthFormat, DurationsAndRates) {
    using std::chrono::milliseconds;
    EXPECT_EQ(format_duration(std::nullopt), "--");
    EXPECT_EQ(format_duration(milliseconds(250)), "250 ms");
    EXPECT_EQ(format_duration(milliseconds(2345)), "2.3 s");
    EXPECT_EQ(format_duration(milliseconds(12600)), "13 s");
    // NaN and infinity print "--", a negative rate prints 0, and 999.5 rounds up into thousands as
    // 1.0k.
    const std::pair<float, const char*> rates[] = {{NAN, "--"},      {INFINITY, "--"},   {-3.0f, "0"},
                                                   {999.4f, "999"},  {999.5f, "1.0k"},   {1500.0f, "1.5k"},
                                                   {2.5e6f, "2.5M"}};
    for (const auto& [rate, text] : rates) {
        EXPECT_EQ(format_rate(rate), text) << rate;
    }
}

}  // namespace
}  // namespace corvanite::app
