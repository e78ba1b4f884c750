/*
 * Routes each SDL event by the toolkit's capture flags in `io`; key events look only at
 * `WantTextInput` and ignore the mouse and keyboard capture flags.
 */
#include "graphics/gui/gui_input.hpp"

#include <imgui.h>

namespace corvanite {

bool gui_consumes(const SDL_Event& event, const ImGuiIO& io) {
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        return io.WantTextInput;
    }
    return io.WantCaptureMouse || io.WantCaptureKeyboard;
}

}  // namespace corvanite
