#pragma once
// Keeping the stored window state up to date from the live window.

#include <chrono>

#include "app/renderer.hpp"
#include "app/window_geometry.hpp"

namespace corvanite::app {

inline constexpr std::chrono::milliseconds kWindowStateDebounce{750};
inline constexpr std::chrono::seconds kWindowStateRetry{5};

// Fullscreen and maximized are taken from the window; the size (within 480x270 .. 16384,
// larger sizes lowered to 16384, smaller ones ignored) and the outer position only from a
// normal window (neither fullscreen, maximized nor minimized).
void capture_window_state(WindowGeometry& state, const AppWindow& window);

}  // namespace corvanite::app
