/*
 * Computes the time until the next redraw deadline, picks a refresh rate from a monitor mode and
 * advances the smoothed frame timing.
 */
#include "app/frame_pacing.hpp"

#include <algorithm>

#include "platform/window.hpp"

namespace corvanite::app {

Clock::duration frame_deadline_interval(float detected_refresh_hz, bool focused, bool profile_run,
                                        float unfocused_fps_cap) {
    // For example, 144 Hz focused gives 6.944 − 1 = 5.944 ms, and unfocused with a 60 cap gives
    // 16.667 − 1 = 15.667 ms. A rate of 0 becomes 1 fps, which gives 999 ms.
    float fps = std::max(detected_refresh_hz, 1.0f);
    if (!focused && !profile_run) {
        fps = std::max(std::min(fps, std::max(unfocused_fps_cap, 1.0f)), 1.0f);
    }
    const double period_s = 1.0 / static_cast<double>(fps);
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period_s));
    const auto slack = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(1));
    return period > slack ? period - slack : Clock::duration::zero();
}

float refresh_rate_for(std::optional<int> mode_refresh_hz) {
    if (!mode_refresh_hz) {
        return 60.0f;
    }
    return platform::refresh_rate_from_mode_hz(*mode_refresh_hz);
}

float FrameTiming::advance(Clock::time_point now) {
    const float dt = std::chrono::duration<float>(now - last_frame_at).count();
    last_frame_at = now;
    // dt is floored at 0.1 ms, so a zero gap adds a 10000 fps sample instead of infinity; dt =
    // 0.01 s moves 60 to 0.95 × 60 + 0.05 × 100 = 62.
    smoothed_fps = 0.95f * smoothed_fps + 0.05f * (1.0f / std::max(dt, 0.0001f));
    elapsed_time += dt;
    return dt;
}

}  // namespace corvanite::app
