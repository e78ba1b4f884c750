// The built program drawing Chroma 2 from live sound: the rim in silence and under tones.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/chroma_disk2_live/live_rig.hpp"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using testing::DiskFrame;

using live::Screenshot;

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

class Chroma2Live : public live::Chroma2LiveBase {
protected:
    // The disk alone, at a fixed display gain: the percept layers (blooms, grain, braces) and
    // the auto exposure have screenshot tests of their own.
    std::string initial_settings() const override {
        return R"({"active_scene": "chroma_disk2", "scenes": {"chroma_disk2": {"params": {"exposure_strength": 0.0}, "percept_focus": "none"}}})";
    }

    // Polls screenshots until the brightest rim stands at `turns` (within 3/72 turn) with a
    // clear bump; a failure names the angle of the largest bump seen.
    void expect_rim_at(float turns, const char* what) {
        float seen_turns = -1.0f;
        int seen_bump = -1;
        const bool found = test::wait_until(
            [&] {
                const Screenshot shot = shot_without_panel();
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
};

TEST_F(Chroma2Live, SilenceLeavesNoBumpAndTonesRaiseTheRimAtTheirPitchClass) {
    // Silence: the analysis runs on silence and the rim stays flat all round.
    std::this_thread::sleep_for(2s);
    for (int i = 0; i < 5; ++i) {
        const Screenshot shot = shot_without_panel();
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
