// Window events and the keyboard: shortcuts taken before the GUI, the GUI, then resizes,
// moves, focus, occlusion, the close request, the keys the GUI left, and the redraw.

#include "app/application.hpp"
#include "app/listener_estimate.hpp"
#include "diagnostics/logger.hpp"

namespace corvanite::app {

// Only fresh presses count, not releases or repeats. A true return keeps the event from the GUI.
// Escape acts here only in fullscreen; otherwise it, like Q, falls through to the exit check in
// handle_window_event. Alt+Tab is left alone, while Alt+Enter and F11 toggle fullscreen.
bool Application::shortcut_before_gui(platform::ActiveEventLoop& loop, const platform::WindowEvent& event) {
    using platform::Key;
    if (event.kind != platform::WindowEvent::Kind::KeyboardInput || !event.pressed || event.repeat) {
        return false;
    }
    switch (event.key) {
        case Key::Tab:
            if (window_status.modifiers.alt) {
                return false;
            }
            window_status.gui_visible = !window_status.gui_visible;
            diagnostics::logger("corvanite").info("GUI {}", window_status.gui_visible ? "shown" : "hidden");
            return true;
        case Key::F11:
            toggle_fullscreen();
            return true;
        case Key::Enter:
            if (!window_status.modifiers.alt) {
                return false;
            }
            toggle_fullscreen();
            return true;
        case Key::Escape:
            if (!window || !window->is_fullscreen()) {
                return false;
            }
            toggle_fullscreen();
            return true;
        case Key::F12:
            if (is_profile_run()) {
                return false;
            }
            // The frame capture is tied to the active scene's id, and a redraw is requested at
            // once instead of waiting for the frame deadline.
            graphics->request_frame_capture(std::string(scene_manager.active_scene().id()));
            loop.request_redraw();
            return true;
        case Key::Q:
        case Key::Other:
            return false;
    }
    return false;
}

// Before entering fullscreen, the windowed geometry is stored, so the saved size stays the one
// from before fullscreen. Setting the deadline to now makes the next about-to-wait redraw at once.
void Application::toggle_fullscreen() {
    if (is_profile_run() || !graphics || !window) {
        return;
    }
    auto& log = diagnostics::logger("corvanite");
    if (window->is_fullscreen()) {
        window->set_fullscreen(false);
        window_persistence.window_state.fullscreen = false;
        log.info("Fullscreen disabled");
    } else {
        settings::capture_window_state(window_persistence.window_state, window_geometry(*window));
        window->set_fullscreen(true);
        window_persistence.window_state.fullscreen = true;
        log.info("Fullscreen enabled");
    }
    const Clock::time_point now = services.now();
    settings::mark_window_state_changed(window_persistence, now);
    pacing.next_frame_deadline = now;
}

// Events are ignored until the renderer exists. Modifiers are updated before the shortcuts run,
// because Tab and Enter read Alt. The GUI's consumed flag matters only for the Escape/Q exit.
void Application::handle_window_event(platform::ActiveEventLoop& loop, const platform::WindowEvent& event) {
    using Kind = platform::WindowEvent::Kind;
    if (!graphics) {
        return;
    }
    if (event.kind == Kind::ModifiersChanged) {
        window_status.modifiers = event.modifiers;
    } else if (event.kind == Kind::Focused) {
        // Any focus change, gained or lost, clears the modifiers, so keys released while another
        // window had focus do not stay held.
        window_status.modifiers = {};
    }
    if (shortcut_before_gui(loop, event)) {
        return;
    }
    const bool consumed = event.sdl != nullptr && graphics->gui_handle_event(*event.sdl);
    const Clock::time_point now = services.now();
    switch (event.kind) {
        // After a resize the refresh rate is checked again, since the geometry change may have
        // moved the window to another display.
        case Kind::Resized:
            graphics->resize(event.width, event.height);
            note_window_geometry_changed();
            detect_refresh_rate();
            return;
        case Kind::ScaleFactorChanged:
            if (window) {
                graphics->resize(window->inner_width(), window->inner_height());
            }
            note_window_geometry_changed();
            detect_refresh_rate();
            return;
        case Kind::Moved:
            note_window_geometry_changed();
            detect_refresh_rate();
            pacing.next_frame_deadline = now;
            return;
        case Kind::Focused:
            window_status.focused = event.flag;
            pacing.next_frame_deadline = now;
            return;
        // While occluded, the listener estimate is reset and the analysis is disabled. On becoming
        // visible, last_frame_at is reset, so the first dt does not span the hidden time.
        case Kind::Occluded:
            window_status.occluded = event.flag;
            reset_listener_estimate(listener.level_tracker, panel);
            if (analysis.worker && analysis.worker->control) {
                analysis.worker->control->enabled.store(!window_status.occluded);
            }
            if (!window_status.occluded) {
                pacing.timing.last_frame_at = now;
                pacing.next_frame_deadline = now;
            }
            return;
        // Tuning and window state are saved with force before the exit. handle_loop_exiting then
        // repeats the same saves.
        case Kind::CloseRequested:
            diagnostics::logger("corvanite").info("Window closed");
            persist_tuning_settings(true);
            note_window_geometry_changed();
            save_window_state(true);
            loop.exit();
            return;
        case Kind::KeyboardInput:
            // Escape or Q quits only when the GUI did not consume the key. Escape in fullscreen
            // was already taken by the shortcuts.
            if (event.pressed && !event.repeat && !consumed &&
                (event.key == platform::Key::Escape || event.key == platform::Key::Q)) {
                loop.exit();
            }
            return;
        case Kind::RedrawRequested:
            redraw(loop);
            return;
        case Kind::ModifiersChanged:
        case Kind::Other:
            return;
    }
}

}  // namespace corvanite::app

namespace corvanite::app {

settings::WindowGeometry window_geometry(const AppWindow& window) {
    const platform::WindowPosition p = window.outer_position();
    return settings::WindowGeometry{window.is_fullscreen(), window.is_maximized(), window.is_minimized(),
                                    window.inner_width(),   window.inner_height(), p.x,
                                    p.y};
}

// Skipped in profile runs, so profile window sizes never reach the stored state.
void Application::note_window_geometry_changed() {
    if (is_profile_run() || !window) {
        return;
    }
    settings::capture_window_state(window_persistence.window_state, window_geometry(*window));
    settings::mark_window_state_changed(window_persistence, services.now());
}

// force is passed through; settings::save_window_state decides whether a write happens.
void Application::save_window_state(bool force) {
    if (is_profile_run()) {
        return;
    }
    settings::save_window_state(window_persistence, force, services.now());
}

}  // namespace corvanite::app
