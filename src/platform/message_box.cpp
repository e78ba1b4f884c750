#include "platform/message_box.hpp"

#include <SDL.h>

#include "platform/dirs.hpp"

namespace corvanite::platform {

void show_error_message_box(const std::string& caption, const std::string& text) {
    // Without a display SDL's own attempts could wait on helper programs; there is
    // nobody to click the box anyway. SDL_VIDEODRIVER=offscreen lets tests reach the
    // call, which then returns at once.
    const bool has_display = env_nonempty("DISPLAY") || env_nonempty("WAYLAND_DISPLAY");
    const bool driver_chosen = env_nonempty("SDL_VIDEODRIVER").has_value();
    if (!has_display && !driver_chosen) {
        return;
    }
    // The result is not used: failure leaves the text on standard error only.
    (void)SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), nullptr);
}

}  // namespace corvanite::platform
