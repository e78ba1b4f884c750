// The built program drawing Chroma 2 from live sound: a private sound server whose default
// output is captured, the window on the test display with the panel hidden (Tab; it covers
// the 9 o'clock side in small windows), and X screenshots of what the window shows
// (ImageMagick's `import`).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/chroma_disk2_live/live_rig.hpp"
#include "e2e/audio/pulse_fixture.hpp"
#include "e2e/chroma_disk2_render/chroma2_rig.hpp"
#include "e2e/run_program.hpp"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using testing::DiskFrame;

using live::Program;

struct Screenshot {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// What the X server shows of a window, read with ImageMagick's `import` as a binary PPM.
Screenshot grab_window(unsigned long window) {
    Screenshot shot;
    FILE* pipe = popen(("import -window " + std::to_string(window) + " -depth 8 ppm:- 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return shot;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    pclose(pipe);
    // "P6", width, height, maximum value, one whitespace, then RGB rows top first.
    std::size_t pos = 0;
    auto next_number = [&]() -> long {
        while (pos < bytes.size() && !std::isdigit(bytes[pos])) {
            ++pos;
        }
        long value = 0;
        while (pos < bytes.size() && std::isdigit(bytes[pos])) {
            value = value * 10 + (bytes[pos++] - '0');
        }
        return value;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') {
        return shot;
    }
    pos = 2;
    const long width = next_number();
    const long height = next_number();
    const long max_value = next_number();
    ++pos;
    if (width <= 0 || height <= 0 || max_value != 255 || bytes.size() < pos + std::size_t(width * height * 3)) {
        return shot;
    }
    shot.width = std::uint32_t(width);
    shot.height = std::uint32_t(height);
    shot.rgba.resize(std::size_t(width * height) * 4);
    for (std::size_t i = 0; i < std::size_t(width * height); ++i) {
        shot.rgba[i * 4 + 0] = bytes[pos + i * 3 + 0];
        shot.rgba[i * 4 + 1] = bytes[pos + i * 3 + 1];
        shot.rgba[i * 4 + 2] = bytes[pos + i * 3 + 2];
        shot.rgba[i * 4 + 3] = 255;
    }
    return shot;
}

// Rim brightness summed over radii 0.5 to 0.95 at each of 72 angles (turns = i / 72).
std::vector<int> rim_profile(const Screenshot& shot) {
    const DiskFrame f{shot.width, shot.height};
    std::vector<int> sums(72, 0);
    for (int step = 0; step < 72; ++step) {
        for (float radius = 0.5f; radius < 0.95f; radius += 0.02f) {
            const auto [column, row] = f.pixel_at(radius, float(step) / 72.0f);
            sums[std::size_t(step)] += testing::brightness(shot.rgba, shot.width, column, row);
        }
    }
    return sums;
}

// How far the brightest angle stands above the typical one.
int rim_bump(const std::vector<int>& sums) {
    std::vector<int> sorted = sums;
    std::nth_element(sorted.begin(), sorted.begin() + 36, sorted.end());
    return *std::max_element(sums.begin(), sums.end()) - sorted[36];
}

float brightest_turns(const std::vector<int>& sums) {
    return float(std::max_element(sums.begin(), sums.end()) - sums.begin()) / 72.0f;
}

class Chroma2Live : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs the test display";
        ASSERT_TRUE(server_.ready());
        home_ = std::make_unique<testing::TempDir>();
        const auto config = home_->path() / "localappdata" / "Corvanite";
        std::filesystem::create_directories(config);
        // A small window, away from the corner where other tests open theirs; the panel would
        // cover its left side, so Tab hides it.
        std::ofstream(config / "window-state.json")
            << R"({"x": 1100, "y": 600, "width": 640, "height": 360, "maximized": false, "fullscreen": false})";
        // The disk alone, at a fixed display gain: the percept layers (blooms, grain, braces) and
        // the auto exposure have screenshot tests of their own.
        std::ofstream(config / "settings.json")
            << R"({"active_scene": "chroma_disk2", "scenes": {"chroma_disk2": {"params": {"exposure_strength": 0.0}, "percept_focus": "none"}}})";
        program_ = std::make_unique<Program>(home_->path(), home_->path() / "program.log");
        ASSERT_GT(program_->pid(), 0);
        const std::string search = "xdotool search --all --pid " + std::to_string(program_->pid()) + " --name Corvanite";
        ASSERT_TRUE(test::wait_until(
            [&] {
                const auto [out, status] = test::run_command(search);
                if (status == 0 && !out.empty()) {
                    window_ = std::stoul(out.substr(out.rfind('\n') + 1));
                }
                return window_ != 0;
            },
            30s))
            << log_text();
        ASSERT_TRUE(test::wait_until([&] { return log_text().find("Starting fixed-hop analysis thread") != std::string::npos; },
                                     30s))
            << log_text();
        // The panel starts shown: wait for it, then hide it with Tab (again only while the
        // program has not logged the toggle, in case a key was lost before the window took
        // the focus), and wait until the frames show the scene there.
        ASSERT_TRUE(test::wait_until([&] { return panel_shown(); }, 30s)) << log_text();
        const std::string focus = "xdotool windowfocus --sync " + std::to_string(window_);
        auto hidden_logged = [&] { return log_text().find("GUI hidden") != std::string::npos; };
        ASSERT_TRUE(test::wait_until(
            [&] {
                test::run_command(focus);
                test::run_command("xdotool key --clearmodifiers Tab");
                return test::wait_until(hidden_logged, 3s);
            },
            20s))
            << "the panel was not toggled\n"
            << log_text();
        ASSERT_TRUE(test::wait_until([&] { return !panel_shown(); }, 30s)) << "the panel stayed\n" << log_text();
    }

    // The panel's plain grey at a spot below its widgets, where the scene is bluish.
    bool panel_shown() {
        const Screenshot shot = grab_window(window_);
        if (shot.rgba.empty()) {
            return false;
        }
        const std::uint8_t* p = &shot.rgba[(std::size_t(300) * shot.width + 140) * 4];
        return std::abs(int(p[2]) - int(p[0])) < 8 && p[0] < 80;
    }
    void TearDown() override {
        player_.reset();
        program_.reset();
    }

    std::string log_text() const { return e2e::read_file(home_->path() / "program.log"); }

    void play(double hz) {
        const auto wav = home_->path() / "tone.wav";
        player_.reset();
        ASSERT_TRUE(test::write_tone_wav(wav, 30.0, hz, 0.5, hz, 0.5));
        player_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{"paplay", wav.string()});
        ASSERT_TRUE(player_->started());
    }

    // Polls screenshots until the brightest rim stands at `turns` (within 3/72 turn) with a
    // clear bump; a failure names the angle of the largest bump seen.
    void expect_rim_at(float turns, const char* what) {
        float seen_turns = -1.0f;
        int seen_bump = -1;
        const bool found = test::wait_until(
            [&] {
                const Screenshot shot = grab_window(window_);
                if (shot.rgba.empty()) {
                    return false;
                }
                const auto sums = rim_profile(shot);
                const float brightest = brightest_turns(sums);
                const int bump = rim_bump(sums);
                if (bump > seen_bump) {
                    seen_bump = bump;
                    seen_turns = brightest;
                }
                return testing::turn_distance(brightest, turns) <= 3.0f / 72.0f && bump > 23 * 60;
            },
            25s);
        EXPECT_TRUE(found) << what << ": the largest rim bump (" << seen_bump << ") stood at " << seen_turns
                           << " turns\n"
                           << log_text();
    }

    test::PrivateServer server_;
    std::unique_ptr<testing::TempDir> home_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<test::ChildProcess> player_;
    unsigned long window_ = 0;
};

TEST_F(Chroma2Live, SilenceLeavesNoBumpAndTonesRaiseTheRimAtTheirPitchClass) {
    // Silence: the analysis runs on silence and the rim stays flat all round.
    std::this_thread::sleep_for(2s);
    for (int i = 0; i < 5; ++i) {
        const Screenshot shot = grab_window(window_);
        ASSERT_FALSE(shot.rgba.empty());
        EXPECT_LE(rim_bump(rim_profile(shot)), 23 * 6) << "a rim bump in silence";
        std::this_thread::sleep_for(300ms);
    }
    play(440.0);  // A4: 12 o'clock
    expect_rim_at(0.0f, "440 Hz");
    play(523.25);  // C5, a quarter turn counter-clockwise: 9 o'clock
    expect_rim_at(0.25f, "523.25 Hz");
    EXPECT_TRUE(program_->running()) << log_text();
}

}  // namespace
}  // namespace corvanite
