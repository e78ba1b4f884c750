// The captured sink disappears and comes back under the same name: the GUI drops the dead
// capture, retries every 2 s and recovers, drawing all along.

#include <gtest/gtest.h>

#include "e2e/app/gui_process.hpp"

namespace corvanite::e2e {
namespace {

using namespace std::chrono_literals;

TEST(CaptureRecovery, AnUnloadedSinkIsRebuiltWhenItReturns) {
    const char* sink = std::getenv("CORVANITE_TEST_SINK");
    if (!display_available() || sink == nullptr) {
        GTEST_SKIP() << "no display or no test sound server";
    }
    const std::string name(sink);
    TempDir home;
    GuiProcess gui({}, home.path());
    ASSERT_TRUE(gui.wait_for_log("Audio capture started", 30s)) << gui.err();

    const std::string module =
        shell("pactl list short modules | grep 'sink_name=" + name + "' | cut -f1 | head -n1");
    ASSERT_FALSE(module.empty());
    shell("pactl unload-module " + module);
    EXPECT_TRUE(gui.wait_for_log("; dropping the dead capture and recovering the same source", 10s)) << gui.err();
    EXPECT_TRUE(gui.wait_for_log("Audio capture rebuild failed (", 10s)) << gui.err();

    // The sink comes back under the same name, again the default, with its low-latency keeper
    // (which stays, as the first one did: it ends with the sound server).
    shell("pactl load-module module-null-sink sink_name=" + name +
          " rate=48000 channels=2 sink_properties=device.description=Corvanite_Null_Sink");
    shell("pactl set-default-sink " + name);
    shell("(parec --latency-msec=10 -d " + name + ".monitor >/dev/null 2>&1 &)");
    shell("pactl suspend-sink " + name + " 1; pactl suspend-sink " + name + " 0");
    EXPECT_TRUE(gui.wait_for_log("Audio capture recovered on 'Corvanite_Null_Sink'", 15s)) << gui.err();
    EXPECT_TRUE(gui.running());
    const std::string err = gui.err();
    EXPECT_EQ(err.find("stopped rendering"), std::string::npos);

    gui.signal(SIGTERM);
    EXPECT_EQ(gui.wait_exit(20s), 0);
}

}  // namespace
}  // namespace corvanite::e2e
