/*
 * Adapts the platform window to the AppWindow interface by forwarding every call to a shared
 * platform::Window, and builds the SDL-backed WindowSystem from two functions: one creates a
 * platform window and wraps it, the other lists the monitor rectangles at the system scale. The
 * application reaches windows only through this interface.
 */
#include "app/renderer.hpp"

namespace corvanite::app {

namespace {

// The wrapper holds a shared_ptr, so the platform window stays alive as long as any AppWindow made
// from it.
class PlatformWindow final : public AppWindow {
public:
    explicit PlatformWindow(std::shared_ptr<platform::Window> w) : w_(std::move(w)) {}
    SDL_Window* sdl() const override { return w_->sdl(); }
    std::uint32_t inner_width() const override { return w_->inner_width(); }
    std::uint32_t inner_height() const override { return w_->inner_height(); }
    platform::WindowPosition outer_position() const override { return w_->outer_position(); }
    bool is_maximized() const override { return w_->is_maximized(); }
    bool is_minimized() const override { return w_->is_minimized(); }
    bool is_fullscreen() const override { return w_->is_fullscreen(); }
    void set_fullscreen(bool fullscreen) override { w_->set_fullscreen(fullscreen); }
    void set_title(const std::string& title) override { w_->set_title(title); }
    Result<void> set_icon(const platform::IconImage& icon) override { return w_->set_icon(icon); }
    void show_restored_focused() override { w_->show_restored_focused(); }
    std::optional<int> current_display_refresh() const override { return w_->current_display_refresh(); }

private:
    std::shared_ptr<platform::Window> w_;
};

}  // namespace

// A failed platform::Window::create passes its error on unchanged, so callers such as open_window
// add their own context.
WindowSystem sdl_window_system() {
    return WindowSystem{
        [](const platform::WindowAttributes& a) -> Result<std::unique_ptr<AppWindow>> {
            auto w = platform::Window::create(a);
            if (!w) {
                return fail(std::move(w.error()));
            }
            return std::make_unique<PlatformWindow>(std::move(*w));
        },
        [] { return platform::collect_monitor_rects(platform::system_scale(nullptr)); }};
}

}  // namespace corvanite::app
