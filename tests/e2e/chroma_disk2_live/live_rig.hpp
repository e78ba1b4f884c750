#pragma once
// The built program drawing Chroma 2 from live sound: a private sound server whose default
// output is captured, the window on the test display with the panel hidden (Tab; it covers
// the 9 o'clock side in small windows), and X screenshots of what the window shows.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/audio/pulse_fixture.hpp"
#include "e2e/chroma_disk2_render/chroma2_rig.hpp"  // brings Xlib with its colliding macros removed
#include "e2e/run_program.hpp"

namespace corvanite::live {

using namespace std::chrono_literals;
using testing::DiskFrame;

// The program, started with its own home, configuration and runtime folders, output to a
// log file; stopped with SIGTERM, then SIGKILL if it does not end (a message box would
// ignore SIGTERM).
class Program {
public:
    Program(const std::filesystem::path& home, const std::filesystem::path& log) {
        const std::filesystem::path runtime = home / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        std::vector<std::string> argv = {"env",
                                         "HOME=" + home.string(),
                                         "LOCALAPPDATA=" + (home / "localappdata").string(),
                                         "XDG_RUNTIME_DIR=" + runtime.string(),
                                         "USERPROFILE=" + (home / "profile").string(),
                                         // One rasterizer thread: the audio tests beside it keep their CPU time.
                                         "LP_NUM_THREADS=1",
                                         CORVANITE_BINARY};
        std::vector<char*> args;
        for (auto& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() { stop(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    bool running() {
        int status = 0;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }
    void stop() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        int status = 0;
        const bool ended = test::wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 5s);
        if (!ended) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

struct Screenshot {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

inline Screenshot grab_window(Display* display, Window window) {
    Screenshot shot;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return shot;
    }
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        return shot;
    }
    shot.width = std::uint32_t(attributes.width);
    shot.height = std::uint32_t(attributes.height);
    shot.rgba.resize(std::size_t(shot.width) * shot.height * 4);
    for (std::uint32_t y = 0; y < shot.height; ++y) {
        for (std::uint32_t x = 0; x < shot.width; ++x) {
            const unsigned long p = XGetPixel(image, int(x), int(y));
            std::uint8_t* out = &shot.rgba[(std::size_t(y) * shot.width + x) * 4];
            out[0] = std::uint8_t((p & image->red_mask) >> 16);
            out[1] = std::uint8_t((p & image->green_mask) >> 8);
            out[2] = std::uint8_t(p & image->blue_mask);
            out[3] = 255;
        }
    }
    XDestroyImage(image);
    return shot;
}

// The program in a 640x360 window with the panel hidden, on the fixture's own sound server;
// `settings_json`, when not empty, is its settings file.
class Chroma2LiveBase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs the test display";
        ASSERT_TRUE(server_.ready());
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        start_program(initial_settings());
    }

    // The settings file of the first program; none by default.
    virtual std::string initial_settings() const { return ""; }

    // Starts the program in a fresh home (stopping one that runs), with `settings_json` as
    // its settings file when not empty, and waits until its analysis runs and its panel is
    // hidden. Fails the test (fatally) otherwise.
    void start_program(const std::string& settings_json) {
        player_.reset();
        program_.reset();
        window_ = 0;
        home_ = std::make_unique<testing::TempDir>();
        const auto config = home_->path() / "localappdata" / "Corvanite";
        std::filesystem::create_directories(config);
        // A small window: the panel would cover its left side, so Tab hides it.
        std::ofstream(config / "window-state.json")
            << R"({"x": 0, "y": 0, "width": 640, "height": 360, "maximized": false, "fullscreen": false})";
        if (!settings_json.empty()) {
            std::ofstream(config / "settings.json") << settings_json;
        }
        program_ = std::make_unique<Program>(home_->path(), home_->path() / "program.log");
        ASSERT_GT(program_->pid(), 0);
        const std::string search = "xdotool search --all --pid " + std::to_string(program_->pid()) + " --name Corvanite";
        ASSERT_TRUE(test::wait_until(
            [&] {
                const auto [out, status] = test::run_command(search);
                if (status == 0 && !out.empty()) {
                    window_ = Window(std::stoul(out.substr(out.rfind('\n') + 1)));
                }
                return window_ != 0;
            },
            30s))
            << log_text();
        ASSERT_TRUE(test::wait_until([&] { return log_text().find("Starting fixed-hop analysis thread") != std::string::npos; },
                                     30s))
            << log_text();
        // The panel starts shown: wait for it, then hide it.
        ASSERT_TRUE(test::wait_until([&] { return panel_shown(); }, 30s)) << log_text();
        hide_panel();
    }

    // The program logs every toggle of the panel ("GUI hidden", "GUI shown"). Tab is pressed
    // again only when the program has not logged the toggle of the last press: a key lost
    // before the window took the focus is sent once more, and a slow frame's late toggle is
    // never doubled into a second one that shows the panel again.
    std::size_t toggles_logged() const {
        const std::string text = log_text();
        std::size_t count = 0;
        for (const char* line : {"GUI hidden", "GUI shown"}) {
            for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
                ++count;
            }
        }
        return count;
    }
    bool hidden_by_log() const {
        const std::string text = log_text();
        const std::size_t hidden = text.rfind("GUI hidden");
        const std::size_t shown = text.rfind("GUI shown");
        return hidden != std::string::npos && (shown == std::string::npos || hidden > shown);
    }
    void hide_panel() {
        const std::string focus = "xdotool windowfocus --sync " + std::to_string(window_);
        const bool hidden = test::wait_until(
            [&] {
                if (hidden_by_log()) {
                    return true;
                }
                const std::size_t before = toggles_logged();
                test::run_command(focus);
                test::run_command("xdotool key --clearmodifiers Tab");
                test::wait_until([&] { return toggles_logged() > before; }, 8s);
                return hidden_by_log();
            },
            40s);
        ASSERT_TRUE(hidden) << "the panel was not toggled\n" << log_text();
        ASSERT_TRUE(test::wait_until([&] { return !panel_shown(); }, 30s)) << "the panel stayed\n" << log_text();
    }

    // The panel's plain grey at a spot below its widgets, where the scene is bluish.
    bool panel_shown() { return panel_in(grab_window(display_, window_)); }
    static bool panel_in(const Screenshot& shot) {
        if (shot.rgba.empty()) {
            return false;
        }
        const std::uint8_t* p = &shot.rgba[(std::size_t(300) * shot.width + 140) * 4];
        return std::abs(int(p[2]) - int(p[0])) < 8 && p[0] < 80;
    }

    // A screenshot without the panel (which would cover the 9 o'clock side).
    Screenshot shot_without_panel() {
        Screenshot s = grab_window(display_, window_);
        if (panel_in(s)) {
            ADD_FAILURE() << "the panel showed again\n" << log_text();
            return {};
        }
        return s;
    }
    void TearDown() override {
        player_.reset();
        program_.reset();
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }

    std::string log_text() const { return e2e::read_file(home_->path() / "program.log"); }

    void play(double hz) {
        const auto wav = home_->path() / "tone.wav";
        player_.reset();
        ASSERT_TRUE(test::write_tone_wav(wav, 30.0, hz, 0.5, hz, 0.5));
        play_file(wav);
    }

    // Plays 30 s of `sample(t)` (both ears) in place of what plays.
    void play_signal(const std::function<double(double)>& sample) {
        const auto wav = home_->path() / "signal.wav";
        player_.reset();
        ASSERT_TRUE(test::write_wav(wav, 30.0, sample, sample));
        play_file(wav);
    }

    void play_file(const std::filesystem::path& wav) {
        player_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{"paplay", wav.string()});
        ASSERT_TRUE(player_->started());
    }

    Screenshot shot() { return grab_window(display_, window_); }

    test::PrivateServer server_;
    std::unique_ptr<testing::TempDir> home_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<test::ChildProcess> player_;
    Display* display_ = nullptr;
    Window window_ = 0;
};

}  // namespace corvanite::live
