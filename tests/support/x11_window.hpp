#pragma once
// Xlib for the tests that read what the X server shows (program windows of other
// processes, or a window without the present probe), with Xlib's macros that collide with
// ordinary names removed.

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Success
#undef Status
#undef Bool
#undef Always
#undef Expose

#include <gtest/gtest.h>

#include <array>

namespace corvanite::testing {

// What the X server shows at a window pixel, counted from the top-left corner, as RGBA.
inline std::array<int, 4> x11_window_pixel(SDL_Window* window, int x, int y_from_top) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        ADD_FAILURE() << "the window is not an X11 window";
        return {};
    }
    XSync(info.info.x11.display, 0);
    XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, x, y_from_top, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        ADD_FAILURE() << "XGetImage failed";
        return {};
    }
    const unsigned long p = XGetPixel(image, 0, 0);
    const std::array<int, 4> rgba{int((p & image->red_mask) >> 16), int((p & image->green_mask) >> 8),
                                  int(p & image->blue_mask), 255};
    XDestroyImage(image);
    return rgba;
}

}  // namespace corvanite::testing
