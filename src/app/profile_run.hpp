#pragma once
// The accounting of a profile-run: a warm-up, then a measured interval in which every
// redraw attempt is counted, then the completion line and the end of the loop.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/frame_pacing.hpp"

namespace corvanite::app {

struct ProfileRunState {
    std::string scene;
    std::chrono::nanoseconds warmup{};
    std::chrono::nanoseconds duration{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float refresh_hz = 0.0f;
    bool gui = false;
    bool audio_live = false;
    bool fullscreen = false;
    std::optional<float> render_scale;
    std::optional<Clock::time_point> started_at;          // set when resume passed the run's checks
    std::optional<Clock::time_point> measure_started_at;  // start of the measured interval
    std::uint64_t redraw_attempts = 0;
    bool completed = false;
};

enum class ProfileStep : std::uint8_t { Inactive, WarmingUp, Counted, Completed };

// Called early in every redraw, right after the next deadline is set. Counts the redraw
// once the warm-up has passed (logging "Profile measured interval started after {:.3} s
// warmup" at the first), and completes the run once warm-up plus duration have passed
// (logging "Profile run complete: ..."); the caller then asks the loop to exit and ends the
// redraw. Inactive before `started_at` and after completion.
ProfileStep account_profile_redraw(ProfileRunState& run, Clock::time_point now);

}  // namespace corvanite::app
