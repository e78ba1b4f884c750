// The panel's sections as a user drives them with the mouse: another source picked in the
// Source combo switches the capture, "Apply estimate" over a playing tone moves the anchor,
// and a preset named with 100,000 characters is listed, selected, loaded and deleted.
// Where to click comes from the same panel laid out in a GUI context of the test with the
// program's fonts and the same sources (listed from the same sound server) and presets.

#include <gtest/gtest.h>

#include "app/panel/control_panel.hpp"
#include "app/panel/headless_gui.hpp"
#include "e2e/app/gui_process.hpp"
#include "e2e/audio/pulse_fixture.hpp"
#include "scene/scene_catalog.hpp"
#include "settings/presets.hpp"
#include "settings/text_excerpt.hpp"

namespace corvanite::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::HeadlessGui;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// The program's panel in a GUI context of the test: the same fonts, size and rows.
struct PanelReplica {
    HeadlessGui gui{static_cast<float>(kWidth), static_cast<float>(kHeight), 1.0f, true};
    SceneManager scenes = SceneCatalog::build();
    app::ControlPanelState panel;
    app::AnalysisHealthSnapshot health;
    fs::path log_path;
    GuiFontAtlas glyphs;

    PanelReplica(const fs::path& home) : log_path(home / "localappdata/Corvanite/logs/corvanite.log") {
        panel = app::ControlPanelState::create();
        panel.gpu_name = "llvmpipe";
        draw_frame();
    }
    void draw() {
        app::control_panel(scenes, panel, 60.0f, health, gui.fonts, 0.0f, std::optional<fs::path>(log_path));
    }
    void draw_frame() {
        gui.frame([&] { draw(); });
    }
    // The program's fonts take the characters of the names it shows (from the system's
    // fonts where DejaVu has none), and their widths decide where a name wraps: so do the
    // replica's. Between frames.
    void take_shown_names() {
        for_each_shown_name(panel, [&](std::string_view text) { glyphs.note(text); });
        if (glyphs.refresh(*ImGui::GetIO().Fonts, gui.fonts)) {
            unsigned char* pixels = nullptr;
            int w = 0, h = 0;
            ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        }
    }
    ImVec2 find(ImGuiID id) {
        const auto at = gui.find(id, [&] { draw(); });
        EXPECT_TRUE(at.has_value());
        return at.value_or(ImVec2(-1, -1));
    }
    // Finds the widget, clicks it here too (so the replica follows the program) and returns where.
    ImVec2 click(ImGuiID id) {
        const ImVec2 at = find(id);
        gui.click(at, [&] { draw(); });
        return at;
    }
};

void write_window_state(const fs::path& home) {
    const fs::path dir = home / "localappdata" / "Corvanite";
    fs::create_directories(dir);
    std::ofstream(dir / "window-state.json") << "{\"width\": " << kWidth << ", \"height\": " << kHeight << "}";
}

// A click of the real mouse at a point of the window.
void click_at(const std::string& window, ImVec2 at) {
    const std::string x = std::to_string(static_cast<int>(at.x));
    const std::string y = std::to_string(static_cast<int>(at.y));
    shell("xdotool mousemove --window " + window + " " + x + " " + y);
    std::this_thread::sleep_for(300ms);
    shell("xdotool mousedown 1");
    std::this_thread::sleep_for(150ms);
    shell("xdotool mouseup 1");
    std::this_thread::sleep_for(500ms);
}

struct Started {
    TempDir home;
    std::unique_ptr<GuiProcess> gui;
    std::string window;
};

void start(Started& s) {
    write_window_state(s.home.path());
    s.gui = std::make_unique<GuiProcess>(std::vector<std::string>{}, s.home.path());
    s.window = s.gui->window_id();
    ASSERT_FALSE(s.window.empty()) << s.gui->err();
    ASSERT_TRUE(s.gui->wait_for_log("Audio capture started", 20s)) << s.gui->err();
    shell("xdotool windowfocus --sync " + s.window + " 2>/dev/null");
    // The panel answers clicks once it has been drawn: the first frame, with its shaders, may
    // take seconds on a busy software rasterizer, and a click before it is lost.
    const Geometry g = window_geometry(s.window);
    const RegionStats drawn = shot_until(
        s.home / "first.png", Geometry{g.x, g.y, g.width, g.height},
        [](const RegionStats& r) { return r.deviation > 0.01; }, 30s);
    ASSERT_GT(drawn.deviation, 0.01) << "no frame was drawn";
}

TEST(PanelSections, PickingAnotherSourceSwitchesTheCapture) {
    if (!display_available() || std::getenv("CORVANITE_TEST_SINK") == nullptr) {
        GTEST_SKIP() << "no display or no test sound server";
    }
    test::TestSink other(test::unique_name("corvanite_pick"), "Corvanite_Pick_Sink");
    ASSERT_TRUE(other.loaded());
    Started s;
    start(s);
    PanelReplica replica(s.home.path());
    std::optional<std::size_t> row;
    for (std::size_t i = 0; i < replica.panel.sources.size(); ++i) {
        if (replica.panel.sources[i].label.find("Corvanite_Pick_Sink") != std::string::npos) {
            row = i;
        }
    }
    ASSERT_TRUE(row.has_value()) << "the sink of this test is not listed";
    const std::string label = replica.panel.sources[*row].label;

    click_at(s.window, replica.click(HeadlessGui::id_in("configuration", "Audio")));
    click_at(s.window, replica.click(HeadlessGui::id_in("configuration", "##audio_source")));
    ASSERT_NE(HeadlessGui::drawn("##Combo_00"), nullptr);
    click_at(s.window,
             replica.click(HeadlessGui::indexed_id_in("##Combo_00", static_cast<int>(*row), "##name")));
    EXPECT_TRUE(s.gui->wait_for_log("Switching to audio source: " + label, 10s)) << s.gui->err();
    s.gui->signal(SIGTERM);
    EXPECT_EQ(s.gui->wait_exit(20s), 0);
}

TEST(PanelSections, ApplyEstimateMovesTheAnchor) {
    const char* sink = std::getenv("CORVANITE_TEST_SINK");
    if (!display_available() || sink == nullptr) {
        GTEST_SKIP() << "no display or no test sound server";
    }
    TempDir media;
    const fs::path tone = media / "tone.wav";
    ASSERT_TRUE(test::write_tone_wav(tone, 30.0, 440.0, 0.25, 660.0, 0.25));
    test::ChildProcess player({"paplay", std::string("--device=") + sink, tone.string()});
    Started s;
    start(s);
    PanelReplica replica(s.home.path());
    click_at(s.window, replica.click(HeadlessGui::id_in("configuration", "Audio")));
    const ImVec2 apply = replica.find(HeadlessGui::id_in("configuration", "Apply estimate"));
    // The Anchor and Calibration rows, right below the two buttons.
    const Geometry g = window_geometry(s.window);
    const Geometry rows{g.x + 4, g.y + static_cast<int>(apply.y) + 12, 260, 34};

    // Three seconds of usable audio make the estimate ready.
    std::this_thread::sleep_for(5s);
    const RegionStats before = screenshot_region(s.home / "before.png", rows);
    // A busy machine may still be warming the estimate: such a press is ignored (and logged),
    // so it is pressed again until the estimate is applied.
    bool applied = false;
    for (int i = 0; i < 15 && !applied; ++i) {
        click_at(s.window, apply);
        applied = s.gui->wait_for_log("virtual anchor 96.0 -> ", 2s);
    }
    ASSERT_TRUE(applied) << s.gui->err();
    const std::string err = s.gui->err();
    const std::size_t at = err.find("virtual anchor 96.0 -> ");
    const double anchor = std::stod(err.substr(at + std::string("virtual anchor 96.0 -> ").size()));
    EXPECT_NE(anchor, 96.0);
    const RegionStats after = shot_until(
        s.home / "after.png", rows,
        [&](const RegionStats& r) { return std::abs(r.mean - before.mean) > 0.001; }, 20s);
    EXPECT_GT(std::abs(after.mean - before.mean), 0.001) << before.mean << " " << after.mean;
    s.gui->signal(SIGTERM);
    EXPECT_EQ(s.gui->wait_exit(20s), 0);
}

// The toolkit draws every character of a wrapped text, and a window's vertices overflow
// at some 16,000 characters (the program aborts, leaving its process id in the lock and no
// window state). The panel draws the name cut short, in the list, the delete question and
// the status line: the program runs on and, closed, saves its state and empties its lock.
TEST(PanelSections, APresetNamedWithAHundredThousandCharactersIsListedSelectedLoadedAndDeleted) {
    if (!display_available() || std::getenv("CORVANITE_TEST_SINK") == nullptr) {
        GTEST_SKIP() << "no display or no test sound server";
    }
    // "Nacht Ночь 夜 " again and again: Latin, Cyrillic and CJK characters.
    const std::string_view cycle[] = {"N", "a", "c", "h", "t", " ", "\xD0\x9D", "\xD0\xBE", "\xD1\x87", "\xD1\x8C",
                                      " ", "\xE5\xA4\x9C", " "};
    std::string name;
    for (std::size_t i = 0; i < 100000; ++i) {
        name += cycle[i % std::size(cycle)];
    }
    Started s;
    const fs::path config = s.home / "localappdata" / "Corvanite";
    const fs::path presets = config / "presets";
    fs::create_directories(presets);
    std::ofstream(presets / "long.json") << "{\"name\": \"" << name << "\", \"settings\": {}}\n";
    std::ofstream(presets / "late-night.json") << "{\"name\": \"Late Night\", \"settings\": {}}\n";
    start(s);
    fs::remove(config / "window-state.json");  // read at the start; written again at the end

    PanelReplica replica(s.home.path());
    auto listed = settings::read_preset_directory(presets);
    ASSERT_TRUE(listed.has_value()) << listed.error().chain();
    replica.panel.preset_entries = std::move(*listed);
    replica.take_shown_names();
    ASSERT_EQ(replica.panel.preset_entries.size(), 2u);
    const int row = replica.panel.preset_entries[0].name == name ? 0 : 1;
    ASSERT_EQ(replica.panel.preset_entries[row].name, name);
    const auto in_panel = [](const char* label) { return HeadlessGui::id_in("configuration", label); };

    click_at(s.window, replica.click(in_panel("Presets")));
    click_at(s.window, replica.click(in_panel("##tuning_preset")));
    ASSERT_NE(HeadlessGui::drawn("##Combo_00"), nullptr);
    click_at(s.window, replica.click(HeadlessGui::indexed_id_in("##Combo_00", row, "##name")));
    click_at(s.window, replica.click(in_panel("Load")));
    ASSERT_TRUE(s.gui->wait_for_log("INFO  corvanite] Loaded preset `Nacht ", 10s)) << s.gui->err();
    // The program now shows the outcome below the section (a scroll bar narrows the panel).
    replica.panel.preset_status = "Loaded preset `" + settings::text_excerpt(name) + "`.";
    click_at(s.window, replica.click(in_panel("Delete")));
    click_at(s.window, replica.click(in_panel("Confirm")));
    EXPECT_TRUE(s.gui->wait_for_log("INFO  corvanite] Deleted preset `Nacht ", 10s)) << s.gui->err();
    EXPECT_FALSE(fs::exists(presets / "long.json"));
    EXPECT_TRUE(fs::exists(presets / "late-night.json"));

    s.gui->signal(SIGTERM);
    EXPECT_EQ(s.gui->wait_exit(20s), 0) << s.gui->err();
    EXPECT_TRUE(fs::exists(config / "window-state.json"));
    EXPECT_EQ(read_file(config / "Corvanite.GuiInstance.v1.lock"), "");  // a clean release empties it
}

}  // namespace
}  // namespace corvanite::e2e
