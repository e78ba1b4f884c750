#pragma once
// Frame pacing: one redraw per refresh period of the window's monitor, the deadline set
// 1 ms early so that a late wake-up never costs a whole period, at most 60 frames per
// second while the window is unfocused (except in profile-run); and the frame-time estimate.

#include <chrono>
#include <optional>

namespace corvanite::app {

using Clock = std::chrono::steady_clock;

// The time from one redraw to the next deadline: 1/fps - 1 ms, saturating at zero, with
// fps = max(detected, 1), capped at max(unfocused cap, 1) while unfocused outside profile-run.
Clock::duration frame_deadline_interval(float detected_refresh_hz, bool focused, bool profile_run,
                                        float unfocused_fps_cap);

// The refresh rate `detect_refresh_rate` takes from the current monitor's mode: 60 without a
// monitor or mode, or when it reports 1 Hz or less.
float refresh_rate_for(std::optional<int> mode_refresh_hz);

struct FrameTiming {
    Clock::time_point last_frame_at{};
    float smoothed_fps = 60.0f;
    float elapsed_time = 0.0f;  // seconds, the sum of every dt

    // dt since the last frame (f32 seconds); moves last_frame_at, smooths the rate
    // (0.95 old + 0.05 * 1/max(dt, 0.0001)) and accumulates the elapsed time.
    float advance(Clock::time_point now);
};

// The Application's pacing: the frame-time estimate, the deadline of the next redraw, the
// monitor's refresh rate and the rate cap while unfocused.
struct FramePacing {
    FrameTiming timing;
    Clock::time_point next_frame_deadline{};
    float detected_refresh_hz = 60.0f;
    float unfocused_fps_cap = 60.0f;
};

}  // namespace corvanite::app
