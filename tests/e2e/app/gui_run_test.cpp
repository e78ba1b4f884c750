// The GUI as a user runs it: a window of the stored size with a live picture, keys, the
// frame capture, a second copy refused, and the close by signal that saves the window state.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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
    const Geometry g = window_geometry(id);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);

    // The panel covers the left edge; the picture is not blank (the first frame may take a
    // few seconds on a busy software rasterizer).
    const Geometry left{g.x + 20, g.y + 250, 160, 200};
    const Geometry whole{g.x, g.y, g.width, g.height};
    EXPECT_GT(shot_until(home / "whole.png", whole, [](const RegionStats& s) { return s.deviation > 0.01; }, 30s)
                  .deviation,
              0.01);
    const RegionStats shown = screenshot_region(home / "shown.png", left);

    shell("xdotool windowfocus --sync " + id + " 2>/dev/null; xdotool key --window " + id + " Tab");
    ASSERT_TRUE(gui.wait_for_log("GUI hidden", 5s)) << gui.err();
    // The next drawn frame shows the picture where the panel was.
    const RegionStats hidden = shot_until(
        home / "hidden.png", left, [&](const RegionStats& s) { return std::abs(s.mean - shown.mean) > 0.02; }, 20s);
    EXPECT_GT(std::abs(hidden.mean - shown.mean), 0.02) << shown.mean << " " << hidden.mean;
    shell("xdotool key --window " + id + " Tab");
    ASSERT_TRUE(gui.wait_for_log("GUI shown", 5s));
    EXPECT_NEAR(shot_until(
                    home / "again.png", left,
                    [&](const RegionStats& s) { return std::abs(s.mean - shown.mean) <= 0.02; }, 20s)
                    .mean,
                shown.mean, 0.02);

    shell("xdotool key --window " + id + " F12");
    // The capture waits for the next drawn frame; the log line follows the published file.
    EXPECT_TRUE(gui.wait_for_log("Saved frame capture to", 30s)) << gui.err();
    const fs::path captures = home / "Pictures" / "Corvanite";
    bool saved = false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(captures, ec)) {
        saved = saved || (entry.path().filename().string().starts_with("corvanite-chroma_disk2-800x600-") &&
                          entry.path().extension() == ".png");
    }
    EXPECT_TRUE(saved);

    // A second copy with the same settings folder is refused while this one runs, also
    // when it is started from a shell without the session's runtime folder (ssh, su, cron).
    const auto refused = finish_program_within(start_program({}, home.path(), {{"XDG_RUNTIME_DIR", std::nullopt}}), 60s);
    ASSERT_TRUE(refused.has_value()) << "the second copy was not refused";
    const ProgramRun& second = *refused;
    EXPECT_EQ(second.exit_status, 1);
    const std::string report = after_log_records(second.err);
    EXPECT_TRUE(report.starts_with("Corvanite\n\nCorvanite is already running.\n\n")) << second.err;
    const fs::path lock_file = home / "localappdata" / "Corvanite" / "Corvanite.GuiInstance.v1.lock";
    EXPECT_NE(report.find("\n  caused by: another Corvanite GUI instance is already active (per-user lock \"" +
                          lock_file.string() + "\")\n"),
              std::string::npos)
        << report;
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
    // Keys reach the program once its renderer exists; before that every window event is ignored.
    ASSERT_TRUE(gui.wait_for_log("Surface configured", 20s)) << gui.err();
    shell("xdotool windowfocus --sync " + id + " 2>/dev/null; xdotool key --window " + id + " q");
    EXPECT_EQ(gui.wait_exit(20s), 0) << gui.err();
    EXPECT_TRUE(fs::exists(home / "localappdata" / "Corvanite" / "window-state.json"));
}

// Reads the pipe until `text` has come through it (or `limit` has passed); what was read.
std::string read_pipe_until(int fd, const std::string& text, std::chrono::milliseconds limit) {
    std::string seen;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) == 1) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            seen.append(buf, static_cast<std::size_t>(n));
        }
    }
    return seen;
}

bool wait_for_file_text(const fs::path& file, const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (read_file(file).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Started as `corvanite 2>&1 | head -1`: the reader of standard error goes away early.
TEST(GuiRun, KeepsRunningWhenItsStandardErrorIsClosedAndSavesOnSigterm) {
    if (!display_available()) {
        GTEST_SKIP() << "no display";
    }
    TempDir home;
    int err_pipe[2];
    ASSERT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
    GuiProcess gui({}, home.path(), err_pipe[1]);
    ::close(err_pipe[1]);
    const std::string seen = read_pipe_until(err_pipe[0], "Surface configured", 30s);
    ::close(err_pipe[0]);
    ASSERT_NE(seen.find("Surface configured"), std::string::npos) << seen;
    const std::string id = gui.window_id();
    ASSERT_FALSE(id.empty());

    // The next records meet a closed pipe; they still reach the log file.
    const fs::path log = home / "localappdata" / "Corvanite" / "logs" / "corvanite.log";
    shell("xdotool windowfocus --sync " + id + " 2>/dev/null; xdotool key --window " + id + " Tab");
    EXPECT_TRUE(wait_for_file_text(log, "GUI hidden", 10s)) << read_file(log);
    EXPECT_TRUE(gui.running());

    gui.signal(SIGTERM);
    EXPECT_EQ(gui.wait_exit(20s), 0);
    EXPECT_NE(read_file(log).find("INFO  corvanite] Window closed"), std::string::npos) << read_file(log);
    EXPECT_TRUE(fs::exists(home / "localappdata" / "Corvanite" / "window-state.json"));
    EXPECT_TRUE(fs::exists(home / "localappdata" / "Corvanite" / "settings.json"));
}

}  // namespace
}  // namespace corvanite::e2e
