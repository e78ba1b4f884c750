#pragma once
// The window's last normal size and position and whether it was maximized or
// fullscreen, kept in `window-state.json` in the configuration directory. Read once at
// the start of a GUI run; written 750 ms after the last geometry change and at once when
// the window closes. Main thread only.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace corvanite::settings {

inline constexpr std::uint32_t kWindowMinWidth = 480;
inline constexpr std::uint32_t kWindowMinHeight = 270;
inline constexpr std::uint32_t kWindowMaxSize = 16384;  // both dimensions

// Fields in declared order, which is also their order in the file.
struct WindowState {
    std::optional<std::int32_t> x;  // left edge of the outer frame, physical pixels
    std::optional<std::int32_t> y;  // top edge of the outer frame, physical pixels
    std::uint32_t width = 1280;     // client area, physical pixels
    std::uint32_t height = 720;
    bool maximized = false;
    bool fullscreen = false;

    bool operator==(const WindowState&) const = default;
};

// Pretty-printed with two spaces, members in declared order, an absent `x` or `y` as
// null, no newline after the closing brace.
std::string window_state_to_json(const WindowState& state);

// Every key optional (defaults above), null `x`/`y` absent, other keys ignored, an
// array of the six values accepted; a repeated key is an error ("duplicate field `{}`").
// No range check here.
Result<WindowState> window_state_from_json(std::string_view text);

// Errors, in this order of checking: "width {} is outside 480..=16384", "height {} is
// outside 270..=16384", "window position must contain both x and y".
Result<void> check_window_state(const WindowState& state);

// The configuration directory joined with `window-state.json`. Error: "no Corvanite
// configuration directory is available" around the directory's error.
Result<std::filesystem::path> window_state_path();

// The stored state, or the default state when there is none or it cannot be used.
// A missing file is silent; any other problem logs one Warn line (target
// `corvanite::window_state`) "Ignoring saved window state: {:#}".
WindowState load_window_state();

// Writes the state to `window_state_path()` through `window-state.json.tmp` beside it,
// flushed to the disk and renamed over the file, so a failure leaves the previous file
// as it was. Returns the file's path. Errors: the path's own error, "window-state path
// has no parent directory", "failed to create window-state directory {}", "failed to
// encode window state", "failed to write {}" (the temporary file), "failed to publish
// window state {} from {}" (target, temporary; the temporary file is deleted).
Result<std::filesystem::path> write_window_state(const WindowState& state);

// What the live window reports, for `capture_window_state`.
struct WindowGeometry {
    bool fullscreen = false;
    bool maximized = false;
    bool minimized = false;
    std::uint32_t client_width = 0;  // physical pixels
    std::uint32_t client_height = 0;
    std::int32_t outer_x = 0;  // outer frame, physical pixels
    std::int32_t outer_y = 0;
};

// Updates the stored state from the window so that its size and position stay those of
// the last normal window: fullscreen and maximized are recorded and end the capture; a
// minimized window changes nothing more; a size below 480 by 270 is not stored (larger
// sizes are lowered to 16384); the position is stored.
void capture_window_state(WindowState& state, const WindowGeometry& window);

using WindowStateClock = std::chrono::steady_clock;

// The stored state and when it is to be written.
struct WindowStatePersistence {
    WindowState window_state;
    bool window_state_dirty = false;                                   // differs from the file
    std::optional<WindowStateClock::time_point> window_state_save_at;  // non-forced saves wait for it
};

inline constexpr std::chrono::milliseconds kWindowStateSaveDelay{750};
inline constexpr std::chrono::seconds kWindowStateRetryDelay{5};

// Marks the stored state dirty and moves the save instant to `now` plus 750 ms.
void mark_window_state_changed(WindowStatePersistence& persistence, WindowStateClock::time_point now);

// Writes a dirty state when forced, when no save instant is set, or once it has come.
// Success logs at Debug (target `corvanite`) "Saved window state to {}" and leaves the
// state clean; a failure logs at Warn "Could not save window state: {:#}" and keeps the
// state dirty with the save instant 5 s ahead. A profile run never calls this.
void save_window_state(WindowStatePersistence& persistence, bool force, WindowStateClock::time_point now);

}  // namespace corvanite::settings
