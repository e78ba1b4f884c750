/*
 * Tests the window-state file: loading with defaults and one warning per problem, the written
 * format, a debounced save driven by caller-supplied instants, and turning live window geometry
 * into a state. WindowStateFile points LOCALAPPDATA at a TempDir, so the file lives in its
 * Corvanite folder. WindowStatePersistence holds the state, a dirty flag and an optional save
 * instant. mark_window_state_changed schedules a save, and save_window_state writes when forced or
 * due, rescheduling after a failure. Time is passed as values, so delays are checked exactly
 * without sleeping.
 */
#include "settings/window_state.hpp"

#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace corvanite::settings {
namespace {

using corvanite::testing::LogCapture;
using corvanite::testing::ScopedEnv;
using corvanite::testing::TempDir;
using namespace test;
using namespace std::chrono_literals;

class WindowStateFile : public ::testing::Test {
protected:
    TempDir home_;
    ScopedEnv env_{{{"LOCALAPPDATA", home_.path().string()}}};
    std::filesystem::path folder() const { return home_.path() / "Corvanite"; }
    std::filesystem::path file() const { return folder() / "window-state.json"; }
};

// Each row starts from an empty folder and writes the content if there is any. It then expects
// either the parsed state with no log, or the full defaults with exactly one warning. Missing
// fields take defaults, and positions may be null. An array is read in order as x, y, width,
// height, maximized, fullscreen.
TEST_F(WindowStateFile, LoadUsesTheFileOrTheDefaultsWithOneWarnLine) {
    const std::string p = file().string();
    const std::string ignoring = "warning Ignoring saved window state: ";
    struct Case {
        std::optional<std::string> content;  // none: no file
        WindowState expected;
        std::string log;
    };
    const WindowState defaults;
    // Width must lie in 480..=16384 and height in 270..=16384. For 100 by 100 only the width is
    // named, so checking stops at the first bad value. An x without a y is rejected as a half
    // position rather than filled in.
    const Case cases[] = {
        {std::nullopt, defaults, ""},
        {R"({"x": 10, "y": -20, "width": 800, "height": 600, "maximized": true, "fullscreen": false})",
         {10, -20, 800, 600, true, false}, ""},
        {R"({"x": null, "y": null, "width": 1000, "height": 300, "fullscreen": true, "extra": [1]})",
         {std::nullopt, std::nullopt, 1000, 300, false, true}, ""},
        {R"([5, 6, 16384, 270])", {5, 6, 16384, 270, false, false}, ""},
        {"{}", defaults, ""},
        {R"({"width": 479})", defaults, ignoring + "saved dimensions in " + p + " are not usable: width 479 is outside 480..=16384\n"},
        {R"({"height": 16385})", defaults,
         ignoring + "saved dimensions in " + p + " are not usable: height 16385 is outside 270..=16384\n"},
        {R"({"width": 100, "height": 100})", defaults,
         ignoring + "saved dimensions in " + p + " are not usable: width 100 is outside 480..=16384\n"},
        {R"({"x": 3})", defaults,
         ignoring + "saved dimensions in " + p + " are not usable: window position must contain both x and y\n"},
        {R"({"width": 800, "width": 900})", defaults, ignoring + "failed to parse " + p + ": duplicate field `width`\n"},
        {R"({"width": "800"})", defaults,
         ignoring + "failed to parse " + p + ": invalid type: string, expected u32 for field `width`\n"},
        {R"({"x": 2147483648, "y": 0})", defaults,
         ignoring + "failed to parse " + p + ": invalid value: 2147483648, expected i32 for field `x`\n"},
        {R"([1, 2, 800, 600, false, false, 7])", defaults,
         ignoring + "failed to parse " + p + ": invalid length 7, expected struct WindowState with at most 6 elements\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.value_or("(no file)"));
        std::filesystem::remove_all(folder());
        if (c.content) {
            put(file(), *c.content);
        }
        LogCapture log("corvanite::window_state");
        EXPECT_EQ(load_window_state(), c.expected);
        EXPECT_EQ(log.text(), c.log);
    }
}

TEST_F(WindowStateFile, UnreadableFileAndMissingDirectoryAreWarnedAbout) {
    // A folder at the file's path fails at the read step, which has its own wording. Clearing the
    // environment afterwards shows the load also survives having no configuration directory.
    std::filesystem::create_directories(file());  // a folder cannot be read as a file
    {
        LogCapture log("corvanite::window_state");
        EXPECT_EQ(load_window_state(), WindowState{});
        EXPECT_EQ(log.text(), "warning Ignoring saved window state: failed to read " + file().string() +
                                  ": Is a directory\n");
    }
    ScopedEnv no_home({});
    LogCapture log("corvanite::window_state");
    EXPECT_EQ(load_window_state(), WindowState{});
    EXPECT_EQ(log.text(),
              "warning Ignoring saved window state: no Corvanite configuration directory is available: "
              "LOCALAPPDATA and APPDATA are unavailable\n");
}

TEST_F(WindowStateFile, WrittenPrettyInDeclaredOrderWithoutFinalNewlineAndReadBack) {
    // Writing returns the path it wrote. The text is two-space pretty JSON in field order with no
    // trailing newline, and unknown positions are written as null. The default size is 1280 by
    // 720.
    ASSERT_EQ(write_window_state(WindowState{}).value(), file());
    EXPECT_EQ(slurp(file()),
              "{\n  \"x\": null,\n  \"y\": null,\n  \"width\": 1280,\n  \"height\": 720,\n"
              "  \"maximized\": false,\n  \"fullscreen\": false\n}");
    const WindowState placed{-1920, 16, 1600, 900, true, false};
    ASSERT_TRUE(write_window_state(placed).has_value());
    EXPECT_EQ(load_window_state(), placed);
    // Only the final file is listed, so the temporary used for writing is gone.
    EXPECT_EQ(listing(folder()), std::vector<std::string>{"window-state.json"});
}

TEST_F(WindowStateFile, SavedAfterTheQuietDelayOrAtOnceWhenForced) {
    const auto t0 = WindowStateClock::time_point{} + 100s;
    WindowStatePersistence persistence;
    save_window_state(persistence, true, t0);  // clean: nothing to write
    EXPECT_FALSE(std::filesystem::exists(file()));

    persistence.window_state.width = 900;
    mark_window_state_changed(persistence, t0);
    // The quiet delay is 750 ms from the change. At 749 ms nothing is written; at exactly 750 ms
    // the file appears, and the dirty flag and scheduled instant are cleared.
    save_window_state(persistence, false, t0 + 749ms);
    EXPECT_FALSE(std::filesystem::exists(file()));
    save_window_state(persistence, false, t0 + 750ms);
    EXPECT_EQ(load_window_state().width, 900u);
    EXPECT_FALSE(persistence.window_state_dirty);
    EXPECT_FALSE(persistence.window_state_save_at.has_value());

    persistence.window_state.width = 1000;
    mark_window_state_changed(persistence, t0 + 1s);
    // Forcing writes at once, without waiting out the delay from a change at the same instant.
    save_window_state(persistence, true, t0 + 1s);
    EXPECT_EQ(load_window_state().width, 1000u);

    // A dirty state without an instant is written at once.
    persistence.window_state.width = 1100;
    persistence.window_state_dirty = true;
    save_window_state(persistence, false, t0 + 2s);
    EXPECT_EQ(load_window_state().width, 1100u);
}

// A failed write keeps the state dirty and sets the next try five seconds after the failure. A
// call before then is silent and writes nothing. The folder at the target keeps its file, and the
// temporary file is removed.
TEST_F(WindowStateFile, AFailedSaveKeepsThePreviousFileAndRetriesFiveSecondsLater) {
    const auto t0 = WindowStateClock::time_point{} + 100s;
    WindowStatePersistence persistence;
    // The rename fails: a folder holding a file stands where the file goes.
    put(file() / "inside", "kept");
    mark_window_state_changed(persistence, t0);
    {
        LogCapture log("corvanite");
        save_window_state(persistence, true, t0);
        const std::string expected = "warning Could not save window state: failed to publish window state " +
                                     file().string() + " from " + file().string() + ".tmp: ";
        // Only the prefix is compared, because the operating system's error text follows it.
        EXPECT_EQ(log.text().substr(0, expected.size()), expected);
    }
    EXPECT_TRUE(persistence.window_state_dirty);
    EXPECT_EQ(persistence.window_state_save_at, t0 + 5s);
    EXPECT_EQ(slurp(file() / "inside"), "kept");
    EXPECT_EQ(listing(folder()), std::vector<std::string>{"window-state.json"});
    {
        LogCapture log("corvanite");
        save_window_state(persistence, false, t0 + 4s);
        EXPECT_EQ(log.text(), "");
    }

    // A file where the configuration folder should be.
    std::filesystem::remove_all(folder());
    put(folder(), "a file");
    {
        LogCapture log("corvanite");
        save_window_state(persistence, false, t0 + 5s);
        const std::string expected =
            "warning Could not save window state: failed to create window-state directory " + folder().string() + ": ";
        EXPECT_EQ(log.text().substr(0, expected.size()), expected);
    }
    // The retry is set five seconds from the failing call's own time, so a failure at t0 + 5s
    // moves it to t0 + 10s.
    EXPECT_EQ(persistence.window_state_save_at, t0 + 10s);

    std::filesystem::remove(folder());
    // With the obstacle gone, the due retry succeeds and clears the dirty flag.
    save_window_state(persistence, false, t0 + 10s);
    EXPECT_FALSE(persistence.window_state_dirty);
    EXPECT_TRUE(std::filesystem::exists(file()));
}

TEST_F(WindowStateFile, AWriterKilledBeforeTheRenameLeavesThePreviousFileByteForByte) {
    ASSERT_TRUE(write_window_state(WindowState{}).has_value());
    const std::string previous = slurp(file());
    // A write cut off before its rename leaves the old file byte for byte. The full new state sits
    // in window-state.json.tmp, named by appending .tmp to the file name.
    run_killed_before_install([] { (void)write_window_state(WindowState{1, 2, 800, 600, false, false}); });
    EXPECT_EQ(slurp(file()), previous);
    EXPECT_EQ(window_state_from_json(slurp(folder() / "window-state.json.tmp")).value(),
              (WindowState{1, 2, 800, 600, false, false}));
}

// Only a normal window updates the stored position and size. Fullscreen and maximized set their
// flags and keep the last normal geometry, and fullscreen wins when both are reported. A minimized
// window changes nothing. A size below the minimum keeps the previous size but takes the new
// position, while an oversize one is clamped to 16384 on each side.
TEST(CaptureWindowState, KeepsTheGeometryOfTheLastNormalWindow) {
    const WindowState before{10, 20, 1000, 700, false, false};
    struct Case {
        const char* name;
        WindowGeometry window;
        WindowState expected;
    };
    const Case cases[] = {
        {"normal", {false, false, false, 1200, 800, 5, 6}, {5, 6, 1200, 800, false, false}},
        {"fullscreen", {true, true, false, 1920, 1080, 0, 0}, {10, 20, 1000, 700, false, true}},
        {"maximized", {false, true, false, 1920, 1050, 0, 0}, {10, 20, 1000, 700, true, false}},
        {"minimized", {false, false, true, 0, 0, -32000, -32000}, {10, 20, 1000, 700, false, false}},
        {"too small", {false, false, false, 300, 200, 40, 50}, {40, 50, 1000, 700, false, false}},
        {"too large", {false, false, false, 20000, 16385, 0, 0}, {0, 0, 16384, 16384, false, false}},
        {"at the limits", {false, false, false, 480, 270, 1, 1}, {1, 1, 480, 270, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowState state = before;
        capture_window_state(state, c.window);
        EXPECT_EQ(state, c.expected);
    }
}

}  // namespace
}  // namespace corvanite::settings
