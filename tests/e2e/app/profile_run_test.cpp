// profile-run as a benchmark script runs it.

#include <regex>

#include <gtest/gtest.h>

#include "e2e/app/gui_process.hpp"

namespace corvanite::e2e {
namespace {

using namespace std::chrono_literals;

// Runs profile-run for 60 Hz on the test display and checks that the redraw-attempt rate over the
// measured interval stays within 10 of the requested 60 per second.
TEST(ProfileRun, MeasuresRedrawAttemptsAtTheRequiredRate) {
    if (!display_available()) {
        GTEST_SKIP() << "no display";
    }
    TempDir home;
    // A small window at the smallest render scale: the pacing is measured, and the Chroma 2
    // picture costs a software rasterizer tens of milliseconds per frame at 640x360.
    GuiProcess run({"profile-run", "--refresh-hz", "60", "--width", "320", "--height", "180", "--warmup", "1",
                    "--duration", "3", "--render-scale", "0.5"},
                   home.path());
    ASSERT_EQ(run.wait_exit(60s), 0) << run.err();
    const std::string err = run.err();
    // The check stops at "render_scale=" so the logged scale value is not compared.
    EXPECT_NE(err.find("Profile warmup started: scene=chroma_disk2, physical=320x180, required_refresh=60.000 Hz, "
                       "detected_refresh=60.000 Hz, warmup=1.000 s, duration=3.000 s, gui=hidden, audio=disabled, "
                       "fullscreen=windowed, render_scale="),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Profile measured interval started after 1.000 s warmup"), std::string::npos);
    std::smatch m;
    // The regex captures elapsed seconds, redraw attempts and their rate, each number with three
    // decimals; only the third group, the rate, is read.
    const std::regex complete(
        R"(Profile run complete: scene=chroma_disk2, requested_physical=320x180, measured_elapsed=(\d+\.\d{3}) s, redraw_attempts=(\d+), redraw_attempt_rate=(\d+\.\d{3})/s\. Use PresentMon)");
    ASSERT_TRUE(std::regex_search(err, m, complete)) << err;
    const double rate = std::stod(m[3].str());
    // For example, 180 attempts in 3.000 s log 60.000/s, inside the 50 to 70 band.
    EXPECT_GE(rate, 50.0);
    EXPECT_LE(rate, 70.0);
    // Nothing of a GUI run is read or written.
    EXPECT_FALSE(std::filesystem::exists(home / "localappdata" / "Corvanite" / "window-state.json"));
    EXPECT_FALSE(std::filesystem::exists(home / "localappdata" / "Corvanite" / "settings.json"));
}

// Without --refresh-hz the run requires 160 Hz, as the expected message shows, so on a display
// reporting 60 Hz it must exit with status 1.
TEST(ProfileRun, RefusesAMonitorOfAnotherRefreshRate) {
    if (!display_available()) {
        GTEST_SKIP() << "no display";
    }
    TempDir home;
    GuiProcess run({"profile-run", "--width", "640", "--height", "360", "--warmup", "1", "--duration", "3"},
                   home.path());
    EXPECT_EQ(run.wait_exit(60s), 1);
    EXPECT_NE(run.err().find("ERROR corvanite] Profile run requires 160.000 Hz but the window's monitor reports 60.000 "
                             "Hz; refusing a mislabeled capture"),
              std::string::npos)
        << run.err();
    // The refusal comes before any measurement, so no completion record may appear.
    EXPECT_EQ(run.err().find("Profile run complete"), std::string::npos);
}

// With --audio live the run captures the sound server's default output, which the expected log
// names Corvanite_Null_Sink; the test is skipped when CORVANITE_TEST_SINK is unset.
TEST(ProfileRun, LiveAudioCapturesTheDefaultOutput) {
    if (!display_available() || std::getenv("CORVANITE_TEST_SINK") == nullptr) {
        GTEST_SKIP() << "no display or no test sound server";
    }
    TempDir home;
    // A warmup of 0 starts the measured interval at once, keeping the run at two seconds.
    GuiProcess run({"profile-run", "--refresh-hz", "60", "--width", "640", "--height", "360", "--warmup", "0",
                    "--duration", "2", "--audio", "live"},
                   home.path());
    ASSERT_EQ(run.wait_exit(60s), 0) << run.err();
    const std::string err = run.err();
    EXPECT_NE(err.find("Audio capture started"), std::string::npos) << err;
    EXPECT_NE(err.find("Profile live-audio capture active: source=\"Corvanite_Null_Sink\""), std::string::npos) << err;
    EXPECT_NE(err.find("audio=live"), std::string::npos);
    EXPECT_NE(err.find("Profile run complete"), std::string::npos);
}

}  // namespace
}  // namespace corvanite::e2e
