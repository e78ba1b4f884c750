#include "app/panel/overlays.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include "app/panel/health_format.hpp"
#include "scene/scene_catalog.hpp"

namespace corvanite::app {
namespace {

// A Dear ImGui context without a window: a display size, the default font, no ini file.
class HeadlessGui {
public:
    explicit HeadlessGui(float width = 1280.0f, float height = 720.0f, float scale = 1.0f) {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DisplayFramebufferScale = ImVec2(scale, scale);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HeadlessGui() { ImGui::DestroyContext(context_); }
    template <typename F>
    void frame(F&& draw) {
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }
    static ImGuiWindow* drawn(const char* name) {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w != nullptr && w->Active ? w : nullptr;
    }

private:
    ImGuiContext* context_;
};

struct Frame {
    SceneManager scenes = SceneCatalog::build();
    ControlPanelState panel = ControlPanelState::create([] { return std::vector<audio::AudioSource>{}; });
    AnalysisHealthSnapshot health;
    std::optional<SceneNotice> notice;

    void draw(bool gui_visible, const OverlayStatus* status = nullptr) {
        OverlayInputs in{scenes, 60.0f, notice, status, gui_visible, panel, health, {}, std::nullopt};
        draw_overlays(in);
    }
};

TEST(Overlays, PanelCoversItsWidthAndHidingItClearsTheWidthAndTheHelpLine) {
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
    ImGui::SetWindowSize("configuration", ImVec2(400.0f, 100.0f));
    gui.frame([&] { f.draw(true); });
    EXPECT_FLOAT_EQ(f.panel.covered_width, 400.0f);
    gui.frame([&] { f.draw(false); });
    gui.frame([&] { f.draw(true); });
    EXPECT_FLOAT_EQ(f.panel.covered_width, 400.0f);
    ImGui::SetWindowSize("configuration", ImVec2(100.0f, 100.0f));
    gui.frame([&] { f.draw(true); });
    EXPECT_FLOAT_EQ(f.panel.covered_width, 220.0f);
}

TEST(Overlays, SceneFailureTextNamesTheLog) {
    const SceneNotice n{"chroma_disk", "cqt view missing"};
    EXPECT_EQ(scene_failure_text(n, std::nullopt),
              "Scene \"chroma_disk\" stopped rendering: cqt view missing\nThe window is still responding -- press Tab "
              "and pick another scene. No log file could be written for this run.");
    EXPECT_EQ(scene_failure_text(n, std::filesystem::path("/l/corvanite.log")),
              "Scene \"chroma_disk\" stopped rendering: cqt view missing\nThe window is still responding -- press Tab "
              "and pick another scene. Log file: /l/corvanite.log");
}

TEST(HealthFormat, DurationsAndRates) {
    using std::chrono::milliseconds;
    EXPECT_EQ(format_duration(std::nullopt), "--");
    EXPECT_EQ(format_duration(milliseconds(250)), "250 ms");
    EXPECT_EQ(format_duration(milliseconds(2345)), "2.3 s");
    EXPECT_EQ(format_duration(milliseconds(12600)), "13 s");
    const std::pair<float, const char*> rates[] = {{NAN, "--"},      {INFINITY, "--"},   {-3.0f, "0"},
                                                   {999.4f, "999"},  {999.5f, "1.0k"},   {1500.0f, "1.5k"},
                                                   {2.5e6f, "2.5M"}};
    for (const auto& [rate, text] : rates) {
        EXPECT_EQ(format_rate(rate), text) << rate;
    }
}

}  // namespace
}  // namespace corvanite::app
