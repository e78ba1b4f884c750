/*
 * Converts between physical pixels and SDL screen coordinates, draws the program icon and wraps an
 * SDL window. A ScreenScale gives pixels per coordinate. Window::create first asks its ScaleSource
 * for the scale with no window, to size and place the new window. It then asks again for the real
 * window and resizes it if the answer differs. The stored ScaleSource is consulted again on every
 * later size or position read, so those readings follow the window's current scale. Monitor
 * rectangles and saved positions are compared in physical pixels.
 */
#include "platform/window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

namespace corvanite::platform {

namespace {

// Hue (0..1) to linear-looking RGB on a fully saturated wheel.
void hue_rgb(float hue, float& r, float& g, float& b) {
    // The hue is wrapped into [0, 1) and then scaled to [0, 6); hue 1.25 gives 0.25 and then h =
    // 1.5.
    const float h = (hue - std::floor(hue)) * 6.0f;
    // Each channel is 1 minus a clamped triangle of (offset + h) mod 6. At h = 0: red k = 5,
    // min(5, -1) clamps to 0, giving 1; green k = 3, min(3, 1) = 1, giving 0; blue k = 1, giving
    // 0. Hue 0 is therefore pure red.
    const auto channel = [h](float offset) {
        float k = std::fmod(offset + h, 6.0f);
        return 1.0f - std::clamp(std::min(k, 4.0f - k), 0.0f, 1.0f);
    };
    r = channel(5.0f);
    g = channel(3.0f);
    b = channel(1.0f);
}

// The value is clamped to [0, 1] and rounded to the nearest byte value; 0.5 gives 127.5, which
// rounds to 128.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

IconImage draw_icon(std::uint32_t size) {
    IconImage icon;
    icon.size = size;
    // Every byte starts at zero, so a pixel with no sample inside the outer circle stays fully
    // transparent.
    icon.rgba.assign(static_cast<std::size_t>(size) * size * 4, 0);
    const float half = static_cast<float>(size) * 0.5f;
    // Half a pixel inside the square's half width. For size 32 the radii are 15.5 (outer), about
    // 9.61 (inner edge of the ring) and about 3.41 (core).
    const float outer = half - 0.5f;
    const float inner = outer * 0.62f;
    const float core = outer * 0.22f;
    // Four samples per pixel smooth the edges.
    constexpr float offsets[2] = {0.25f, 0.75f};
    for (std::uint32_t row = 0; row < size; ++row) {
        for (std::uint32_t col = 0; col < size; ++col) {
            float r = 0, g = 0, b = 0, a = 0;
            for (float oy : offsets) {
                for (float ox : offsets) {
                    // The offset of the sample point from the icon's centre, in pixels; rows grow
                    // downward.
                    const float dx = static_cast<float>(col) + ox - half;
                    const float dy = static_cast<float>(row) + oy - half;
                    const float d = std::sqrt(dx * dx + dy * dy);
                    if (d > outer) {
                        continue;
                    }
                    float sr = 0.06f, sg = 0.06f, sb = 0.09f;  // the dark disk
                    if (d >= inner) {
                        // Twelve chroma segments, C at the top, clockwise.
                        const float angle = std::atan2(dx, -dy) / (2.0f * std::numbers::pi_v<float>);
                        // Adding 1 makes the value positive, and floor(x * 12 + 0.5) rounds it to
                        // the nearest twelfth, so each segment is centred on its hue. For example,
                        // angle 0.04 gives floor(12.98) = 12, so segment 1.0, which hue_rgb wraps
                        // to 0. Values run from 1 to 2, and hue_rgb wraps them all.
                        const float segment = std::floor((angle + 1.0f) * 12.0f + 0.5f) / 12.0f;
                        hue_rgb(segment, sr, sg, sb);
                    } else if (d <= core) {
                        sr = 1.0f;
                        sg = 0.93f;
                        sb = 0.78f;
                    }
                    r += sr;
                    g += sg;
                    b += sb;
                    a += 1.0f;
                }
            }
            // No sample fell inside the outer circle, so the pixel stays transparent.
            if (a == 0.0f) {
                continue;
            }
            std::uint8_t* p = &icon.rgba[(static_cast<std::size_t>(row) * size + col) * 4];
            // The colour is the average of the samples that fell inside the circle. Alpha is the
            // fraction of the four samples covered, so an edge pixel with two samples inside gets
            // alpha 128.
            p[0] = to_byte(r / a);
            p[1] = to_byte(g / a);
            p[2] = to_byte(b / a);
            p[3] = to_byte(a / 4.0f);
        }
    }
    return icon;
}

namespace {

// Nearest whole value of `value`, saturated to [lo, hi].
std::int64_t nearest(double value, std::int64_t lo, std::int64_t hi) {
    // NaN is the only value that differs from itself; it maps to 0 before it can reach llround.
    if (!(value == value)) {
        return 0;
    }
    // The inner clamp keeps llround inside the int64 range (±9e18 is below 9.22e18), so infinities
    // and huge values saturate as well.
    return std::clamp(static_cast<std::int64_t>(std::llround(std::clamp(value, -9.0e18, 9.0e18))), lo, hi);
}

double factor(ScreenScale scale) {
    // A zero, negative, NaN or infinite factor is treated as 1.
    return scale.factor > 0.0f && std::isfinite(scale.factor) ? scale.factor : 1.0;
}

constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();

}  // namespace

int screen_length(std::uint32_t physical, ScreenScale scale) {
    // For example, 1600 at 1.5 gives 1066.67, which becomes 1067. The lower bound of 1 keeps a
    // zero size from reaching SDL.
    return static_cast<int>(nearest(physical / factor(scale), 1, kIntMax));
}

int screen_coordinate(std::int32_t physical, ScreenScale scale) {
    return static_cast<int>(nearest(physical / factor(scale), kIntMin, kIntMax));
}

std::uint32_t physical_length(int screen, ScreenScale scale) {
    // A negative screen length saturates to 0. At 1.5, 1067 gives 1600.5, which rounds to 1601.
    return static_cast<std::uint32_t>(nearest(screen * factor(scale), 0, std::numeric_limits<std::uint32_t>::max()));
}

std::int32_t physical_coordinate(int screen, ScreenScale scale) {
    return static_cast<std::int32_t>(nearest(screen * factor(scale), kIntMin, kIntMax));
}

ScreenScale system_scale(SDL_Window* window) {
    if (window == nullptr) {
        // A hidden 64 by 64 high-DPI window is created only to measure the ratio, and the
        // recursive call takes the branch for an existing window.
        SDL_Window* probe = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                             SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
        if (probe == nullptr) {
            return {};
        }
        const ScreenScale scale = system_scale(probe);
        SDL_DestroyWindow(probe);
        return scale;
    }
    int w = 0, h = 0, pixels_w = 0, pixels_h = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GetWindowSizeInPixels(window, &pixels_w, &pixels_h);
    // If a size reads zero, the default factor of 1 is returned.
    if (w <= 0 || pixels_w <= 0) {
        return {};
    }
    // For example, 2560 pixels over 1280 coordinates gives a factor of 2.
    return ScreenScale{static_cast<float>(pixels_w) / static_cast<float>(w)};
}

std::vector<MonitorRect> collect_monitor_rects(ScreenScale scale) {
    std::vector<MonitorRect> rects;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_Rect r{};
        // A display whose bounds cannot be read still gets an entry (an empty rectangle), so
        // indices keep matching SDL's display numbers.
        if (SDL_GetDisplayBounds(i, &r) != 0) {
            r = SDL_Rect{0, 0, 0, 0};
        }
        rects.push_back(MonitorRect{physical_coordinate(r.x, scale), physical_coordinate(r.y, scale),
                                    physical_length(std::max(r.w, 0), scale),
                                    physical_length(std::max(r.h, 0), scale)});
    }
    return rects;
}

bool saved_position_visible(WindowPosition position, std::uint32_t width, std::uint32_t height,
                            const std::vector<MonitorRect>& monitors) {
    // A window narrower than 64 must lie wholly on a monitor along that axis; a larger one needs
    // only 64 pixels on screen.
    const std::int64_t need_w = std::min<std::int64_t>(width, 64);
    const std::int64_t need_h = std::min<std::int64_t>(height, 64);
    const std::int64_t left = position.x;
    const std::int64_t top = position.y;
    // int64 keeps left + width from overflowing when a position near the int32 limit is combined
    // with a large size.
    const std::int64_t right = left + width;
    const std::int64_t bottom = top + height;
    for (const MonitorRect& m : monitors) {
        // The overlap is negative when the ranges are disjoint, so that monitor fails the test.
        const std::int64_t overlap_w = std::min<std::int64_t>(right, std::int64_t{m.x} + m.width) -
                                       std::max<std::int64_t>(left, m.x);
        const std::int64_t overlap_h = std::min<std::int64_t>(bottom, std::int64_t{m.y} + m.height) -
                                       std::max<std::int64_t>(top, m.y);
        if (overlap_w >= need_w && overlap_h >= need_h) {
            return true;
        }
    }
    return false;
}

float refresh_rate_from_mode_hz(int refresh_rate) {
    // SDL reports 0 when the rate is unknown; that case and 1 Hz are treated as 60.
    if (refresh_rate <= 1) {
        return 60.0f;
    }
    return static_cast<float>(refresh_rate);
}

Result<std::shared_ptr<Window>> Window::create(const WindowAttributes& a, ScaleSource scale) {
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (a.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if (!a.decorations) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    // Shown only after the position and state are set, so it never flashes elsewhere.
    flags |= SDL_WINDOW_HIDDEN;
    // Without a saved position the window is centred on the primary monitor (without a
    // window manager SDL would otherwise leave it partly off screen).
    ScreenScale s = scale(nullptr);
    // With a position, the frame corner is converted now and corrected for the borders below;
    // without one, SDL centres the window.
    const int x = a.position ? screen_coordinate(a.position->x, s) : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    const int y = a.position ? screen_coordinate(a.position->y, s) : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    SDL_Window* w =
        SDL_CreateWindow(a.title.c_str(), x, y, screen_length(a.width, s), screen_length(a.height, s), flags);
    if (w == nullptr) {
        return fail(fmt::format("{}", SDL_GetError()));
    }
    // The constructor is private, so the shared_ptr is built from new here.
    std::shared_ptr<Window> window(new Window(w, std::move(scale)));
    // The window's own scale decides (the probe's may differ on a system of mixed scales).
    if (const ScreenScale own = window->scale_(w); own != s) {
        s = own;
        SDL_SetWindowSize(w, screen_length(a.width, s), screen_length(a.height, s));
    }
    if (a.position) {
        // SDL places the client area at (x, y); the saved value is the frame's corner.
        int top = 0, left = 0, bottom = 0, right = 0;
        // When the border sizes cannot be read, the window stays at the uncorrected position set
        // at creation.
        if (SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) == 0) {
            SDL_SetWindowPosition(w, screen_coordinate(a.position->x, s) + left,
                                  screen_coordinate(a.position->y, s) + top);
        }
    }
    if (a.fullscreen) {
        // The window is moved to display 0 before it goes desktop fullscreen, so it fills the
        // primary monitor.
        SDL_SetWindowPosition(w, SDL_WINDOWPOS_CENTERED_DISPLAY(0), SDL_WINDOWPOS_CENTERED_DISPLAY(0));
        SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    if (a.visible) {
        SDL_ShowWindow(w);
    }
    // Maximizing happens after showing.
    if (a.maximized) {
        SDL_MaximizeWindow(w);
    }
    return window;
}

Window::~Window() {
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
    }
}

std::uint32_t Window::inner_width() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    // SDL_GetWindowSize gives screen coordinates, which are converted with the scale the window
    // has now.
    return physical_length(std::max(w, 0), scale_(window_));
}

std::uint32_t Window::inner_height() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return physical_length(std::max(h, 0), scale_(window_));
}

WindowPosition Window::outer_position() const {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0) {
        // Subtracting the borders gives the frame's corner, the reverse of the correction create
        // applies.
        x -= left;
        y -= top;
    }
    const ScreenScale s = scale_(window_);
    return {physical_coordinate(x, s), physical_coordinate(y, s)};
}

bool Window::is_maximized() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0; }
bool Window::is_minimized() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0; }
bool Window::is_fullscreen() const {
    return (SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
}

void Window::set_fullscreen(bool fullscreen) {
    SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void Window::set_title(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

Result<void> Window::set_icon(const IconImage& icon) {
    // The surface wraps icon.rgba without owning it (SDL takes a non-const pointer, hence the
    // cast), with a pitch of size * 4 bytes, and it is freed straight after SDL_SetWindowIcon.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(icon.rgba.data()), static_cast<int>(icon.size), static_cast<int>(icon.size), 32,
        static_cast<int>(icon.size * 4), SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) {
        return fail(fmt::format("{}", SDL_GetError()));
    }
    SDL_SetWindowIcon(window_, surface);
    SDL_FreeSurface(surface);
    return {};
}

void Window::show_restored_focused() {
    // Restoring first takes a minimized or maximized window back to its normal state before it is
    // shown and raised.
    SDL_RestoreWindow(window_);
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
}

std::optional<int> Window::current_display_refresh() const {
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0) {
        return std::nullopt;
    }
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0) {
        return std::nullopt;
    }
    // This may be 0 when SDL does not know the rate; refresh_rate_from_mode_hz maps that case to
    // 60.
    return mode.refresh_rate;
}

}  // namespace corvanite::platform
