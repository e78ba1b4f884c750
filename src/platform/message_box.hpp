#pragma once
// A modal error message box (SDL2) that never blocks a run without a display.

#include <string>

namespace corvanite::platform {

// Shows a topmost error box with the caption and text and returns when the user has
// closed it. Returns at once, showing nothing, when there is no display to show it on
// (no DISPLAY or WAYLAND_DISPLAY and no SDL_VIDEODRIVER choice) or the box cannot be
// made; callers therefore always write the text to standard error as well.
void show_error_message_box(const std::string& caption, const std::string& text);

}  // namespace corvanite::platform
