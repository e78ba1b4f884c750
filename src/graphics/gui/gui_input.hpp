#pragma once
// Which window events the GUI keeps for itself once its window-event adapter has seen them.

#include <SDL_events.h>

struct ImGuiIO;

namespace corvanite {

// A key belongs to the GUI only while a text field takes keyboard input (the toolkit's
// text-input state): a slider being dragged or a focused button leaves Q and Escape to the
// shell. Every other event belongs to it while it wants the mouse or the keyboard.
bool gui_consumes(const SDL_Event& event, const ImGuiIO& io);

}  // namespace corvanite
