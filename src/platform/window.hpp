#pragma once
// The program's window over SDL2: creation from attributes, its monitors and their
// refresh rates, borderless fullscreen, titles and icons, and the geometry the window
// state keeps. The window is made for OpenGL (the renderer creates its context on it).
// Positions and sizes are physical pixels; SDL on X11 does not scale them.
// Main thread only.

#include <SDL_video.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace corvanite::platform {

struct MonitorRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const MonitorRect&) const = default;
};

struct WindowPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const WindowPosition&) const = default;
};

struct WindowAttributes {
    std::string title;
    std::uint32_t width = 1280;  // inner (client) size
    std::uint32_t height = 720;
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    bool maximized = false;
    std::optional<WindowPosition> position;  // outer position; none: the system places the window
    bool fullscreen = false;                 // borderless fullscreen on the primary monitor
};

// A square RGBA image, rows top first, 4 bytes per pixel, straight alpha.
struct IconImage {
    std::uint32_t size = 0;
    std::vector<std::uint8_t> rgba;
};

// The program's icon, drawn at the given size: a ring of the twelve chroma hues around a
// dark disk with a bright core, transparent outside the ring.
IconImage draw_icon(std::uint32_t size);

// Physical pixels per screen coordinate.
struct ScreenScale {
    float factor = 1.0f;
    bool operator==(const ScreenScale&) const = default;
};

// Screen coordinates for a physical size or position: the nearest whole value (a size at
// least 1). At a fractional scale no whole size may give the physical size exactly: the
// window then gets the nearest one the scale allows (1600 at 1.5x: 1067 coordinates, 1601
// pixels), and keeps it from one start to the next.
int screen_length(std::uint32_t physical, ScreenScale scale);
int screen_coordinate(std::int32_t physical, ScreenScale scale);
// Physical pixels for screen coordinates (nearest, saturating).
std::uint32_t physical_length(int screen, ScreenScale scale);
std::int32_t physical_coordinate(int screen, ScreenScale scale);

// Where the scale comes from: of the given window, or, for null, of the window system before
// the window exists. Tests inject a fixed one.
using ScaleSource = std::function<ScreenScale(SDL_Window*)>;
// The real one: a window's size in pixels over its size in screen coordinates (1 when either
// reads 0); without a window, that of a hidden probe window (the window system's own scale;
// SDL 2 cannot tell one monitor's scale from another's).
ScreenScale system_scale(SDL_Window* window);

// Every monitor's rectangle in physical pixels, in the order SDL numbers the displays
// (0 first: the primary).
std::vector<MonitorRect> collect_monitor_rects(ScreenScale scale);

// Whether a saved window rectangle overlaps at least one monitor by at least
// min(width, 64) by min(height, 64) pixels (computed without overflow).
bool saved_position_visible(WindowPosition position, std::uint32_t width, std::uint32_t height,
                            const std::vector<MonitorRect>& monitors);

// Whole hertz of a display mode's refresh, or 60 when it reports 1 Hz or less.
float refresh_rate_from_mode_hz(int refresh_rate);

class Window {
public:
    // Creates the window, its size and position converted with `scale`. Error: the library's
    // reason.
    static Result<std::shared_ptr<Window>> create(const WindowAttributes& attributes,
                                                  ScaleSource scale = system_scale);
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    SDL_Window* sdl() const { return window_; }
    std::uint32_t id() const { return SDL_GetWindowID(window_); }

    // Client (drawable) size in physical pixels.
    std::uint32_t inner_width() const;
    std::uint32_t inner_height() const;
    // Position of the outer frame (the client position less the decorations).
    WindowPosition outer_position() const;

    bool is_maximized() const;
    bool is_minimized() const;
    bool is_fullscreen() const;
    // Borderless fullscreen on the window's current monitor, or windowed again.
    void set_fullscreen(bool fullscreen);

    void set_title(const std::string& title);
    // Error: "{}" the library's reason.
    Result<void> set_icon(const IconImage& icon);
    void show_restored_focused();

    // The refresh of the window's current display: none when the display or its mode
    // cannot be read.
    std::optional<int> current_display_refresh() const;

private:
    Window(SDL_Window* window, ScaleSource scale) : window_(window), scale_(std::move(scale)) {}
    SDL_Window* window_ = nullptr;
    ScaleSource scale_;
};

}  // namespace corvanite::platform
