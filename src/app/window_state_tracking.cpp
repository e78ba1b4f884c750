/*
 * Copies the live window's state into the stored geometry and writes it once changes settle. Each
 * change recaptures the state, marks it dirty and moves the save time 750 ms ahead;
 * save_window_state writes once that time has passed, or at once when forced, and after a failed
 * write it tries again 5 s later.
 */
#include "app/window_state_tracking.hpp"

#include <algorithm>

#include "app/application.hpp"

namespace corvanite::app {

void capture_window_state(WindowGeometry& state, const AppWindow& window) {
    state.fullscreen = window.is_fullscreen();
    if (state.fullscreen) {
        return;
    }
    state.maximized = window.is_maximized();
    // While the window is maximized or minimized, the last normal size and position are kept, so a
    // restore returns to them.
    if (state.maximized || window.is_minimized()) {
        return;
    }
    const std::uint32_t w = window.inner_width();
    const std::uint32_t h = window.inner_height();
    // Example: 300x200 keeps the previous size while the position is still updated; 20000x900 is
    // stored as 16384x900.
    if (w >= 480 && h >= 270) {
        state.width = std::min<std::uint32_t>(w, 16384);
        state.height = std::min<std::uint32_t>(h, 16384);
    }
    const platform::WindowPosition p = window.outer_position();
    state.x = p.x;
    state.y = p.y;
}

void Application::note_window_geometry_changed() {
    if (is_profile_run() || !window) {
        return;
    }
    capture_window_state(window_state, *window);
    window_state_dirty = true;
    window_state_save_at = services.now() + kWindowStateDebounce;
}

void Application::save_window_state(bool force) {
    if (is_profile_run() || !window_state_dirty) {
        return;
    }
    const Clock::time_point now = services.now();
    if (!force && window_state_save_at && now < *window_state_save_at) {
        return;
    }
    // With no writer installed, the state is simply marked clean.
    if (!services.write_window_state || services.write_window_state(window_state)) {
        window_state_dirty = false;
        window_state_save_at.reset();
    } else {
        window_state_save_at = now + kWindowStateRetry;
    }
}

}  // namespace corvanite::app
