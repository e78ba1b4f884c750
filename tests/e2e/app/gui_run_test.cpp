// The GUI as a user runs it: a window of the stored size with a live picture, keys, the
// frame capture, a second copy refused, and the close by signal that saves the window state.

#include <gtest/gtest.h>

#include "e2e/app/gui_process.hpp"

namespace corvanite::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_window_state(const fs::path& home, int width, int height) {
    const fs::path dir = home / "localappdata" / "Corvanite";
    fs::create_directories(dir);
    std::ofstream(dir / "window-state.json") << "{\"width\": " << width << ", \"height\": " << height << "}";
}

TEST(GuiRun, OpensTheStoredSizeDrawsTogglesThePanelSavesAFrameAndClosesOnSigterm) {
    if (!display_available()) {
        GTEST_SKIP() << "no display";
    }
    TempDir home;
    write_window_state(home.path(), 800, 600);
    GuiProcess gui({}, home.path());
    const std::string id = gui.window_id();
    ASSERT_FALSE(id.empty()) << gui.err();
    ASSERT_TRUE(gui.wait_for_log("Audio capture started", 20s)) << gui.err();
    std::this_thread::sleep_for(2s);
    const Geometry g = window_geometry(id);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);

    // The panel covers the left edge; the picture is not blank (the first frame may take a
    // few seconds on a busy software rasterizer).
    const Geometry left{g.x + 20, g.y + 250, 160, 200};
    const Geometry whole{g.x, g.y, g.width, g.height};
    for (int i = 0; i < 120 && screenshot_region(home / "whole.png", whole).deviation <= 0.01; ++i) {
        std::this_thread::sleep_for(250ms);
    }
    std::this_thread::sleep_for(1s);
    const RegionStats shown = screenshot_region(home / "shown.png", left);
    EXPECT_GT(screenshot_region(home / "whole.png", whole).deviation, 0.01);

    shell("xdotool windowfocus --sync " + id + " 2>/dev/null; xdotool key --window " + id + " Tab");
    ASSERT_TRUE(gui.wait_for_log("GUI hidden", 5s)) << gui.err();
    std::this_thread::sleep_for(1s);
    const RegionStats hidden = screenshot_region(home / "hidden.png", left);
    EXPECT_GT(std::abs(hidden.mean - shown.mean), 0.02) << shown.mean << " " << hidden.mean;
    shell("xdotool key --window " + id + " Tab");
    ASSERT_TRUE(gui.wait_for_log("GUI shown", 5s));
    std::this_thread::sleep_for(1s);
    EXPECT_NEAR(screenshot_region(home / "again.png", left).mean, shown.mean, 0.02);

    shell("xdotool key --window " + id + " F12");
    const fs::path captures = home / "Pictures" / "Corvanite";
    bool saved = false;
    for (int i = 0; i < 100 && !saved; ++i) {
        std::this_thread::sleep_for(50ms);
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(captures, ec)) {
            saved = saved || (entry.path().filename().string().starts_with("corvanite-chroma_disk2-800x600-") &&
                              entry.path().extension() == ".png");
        }
    }
    EXPECT_TRUE(saved);

    // A second copy is refused while this one runs.
    TempDir other;
    const ProgramRun second = run_program({}, other.path());
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_TRUE(after_log_records(second.err).starts_with("Corvanite\n\nCorvanite is already running.\n\n"))
        << second.err;
    EXPECT_TRUE(gui.running());

    gui.signal(SIGTERM);
    EXPECT_EQ(gui.wait_exit(20s), 0);
    EXPECT_NE(gui.err().find("INFO  corvanite] Window closed"), std::string::npos);
    const std::string state = read_file(home / "localappdata" / "Corvanite" / "window-state.json");
    EXPECT_NE(state.find("\"width\": 800"), std::string::npos) << state;
    EXPECT_NE(state.find("\"height\": 600"), std::string::npos) << state;
    const std::string tuning = read_file(home / "localappdata" / "Corvanite" / "settings.json");
    EXPECT_NE(tuning.find("\"active_scene\": \"chroma_disk2\""), std::string::npos) << tuning;
}

TEST(GuiRun, QQuits) {
    if (!display_available()) {
        GTEST_SKIP() << "no display";
    }
    TempDir home;
    GuiProcess gui({}, home.path());
    const std::string id = gui.window_id();
    ASSERT_FALSE(id.empty()) << gui.err();
    std::this_thread::sleep_for(1s);
    shell("xdotool windowfocus --sync " + id + " 2>/dev/null; xdotool key --window " + id + " q");
    EXPECT_EQ(gui.wait_exit(20s), 0) << gui.err();
    EXPECT_TRUE(fs::exists(home / "localappdata" / "Corvanite" / "window-state.json"));
}

}  // namespace
}  // namespace corvanite::e2e
