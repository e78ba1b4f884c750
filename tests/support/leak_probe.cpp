// A program of a leak-checking build (see src/sanitizer/) for the checker's test
// (e2e/sanitizer): it does, in the order given on its command line,
//   window  what the program's start does with SDL and OpenGL: SDL's video (libdbus leaks
//           there) and an OpenGL context on a hidden window, all closed again (Mesa
//           unloads its driver then);
//   fonts   the panel's search for a font with a glyph the embedded fonts lack (libfontconfig
//           leaks there);
//   ours    a leak of our own: 40 bytes from corvanite_planted_leak.
// Then it exits with status 0, unless the leak checker reports something.

#include <SDL.h>

#include <cstdio>
#include <string_view>

#include "graphics/gui/fallback_fonts.hpp"

extern "C" __attribute__((noinline)) void corvanite_planted_leak() {
    [[maybe_unused]] static int* volatile kept;
    kept = new int[10];
    kept = nullptr;
}

namespace {

bool open_and_close_window() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return false;
    }
    SDL_Window* window = SDL_CreateWindow("leak probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) {
        std::fprintf(stderr, "OpenGL context: %s\n", SDL_GetError());
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return context != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view action = argv[i];
        if (action == "window") {
            if (!open_and_close_window()) {
                return 2;
            }
        } else if (action == "fonts") {
            const ImWchar music = 0x97f3;  // 音
            corvanite::find_fallback_fonts({&music, 1}, 1);
        } else if (action == "ours") {
            corvanite_planted_leak();
        } else {
            std::fprintf(stderr, "unknown action %s\n", argv[i]);
            return 2;
        }
    }
    return 0;
}
