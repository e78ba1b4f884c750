#pragma once
// What the Application uses of the renderer and of its window, as two small interfaces:
// the real ones wrap GraphicsState and platform::Window, tests hand in recording fakes.

#include <SDL_events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/history/product_histories.hpp"
#include "app/panel/control_panel_state.hpp"
#include "app/panel/overlays.hpp"
#include "core/error.hpp"
#include "platform/window.hpp"
#include "scene/scene.hpp"

namespace corvanite {
class SceneManager;
struct SceneViews;
}  // namespace corvanite

namespace corvanite::app {

class AppWindow {
public:
    virtual ~AppWindow() = default;
    virtual SDL_Window* sdl() const = 0;
    virtual std::uint32_t inner_width() const = 0;
    virtual std::uint32_t inner_height() const = 0;
    virtual platform::WindowPosition outer_position() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual void set_fullscreen(bool fullscreen) = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual Result<void> set_icon(const platform::IconImage& icon) = 0;
    virtual void show_restored_focused() = 0;
    virtual std::optional<int> current_display_refresh() const = 0;
};

struct WindowSystem {
    std::function<Result<std::unique_ptr<AppWindow>>(const platform::WindowAttributes&)> create_window;
    std::function<std::vector<platform::MonitorRect>()> monitors;
};

// SDL windows and monitors.
WindowSystem sdl_window_system();

// One frame for the renderer to draw.
struct RenderInputs {
    SceneManager& scenes;
    ControlPanelState& panel;
    bool gui_visible = true;
    const SceneFrame& frame;
    const SceneViews* views = nullptr;  // none after a failed assembly: the scene is not drawn
    // Builds the GUI frame; the renderer calls it once, inside its GUI frame, with its
    // current status message (or none).
    std::function<void(const OverlayStatus*)> draw_overlays;
};

class Renderer {
public:
    virtual ~Renderer() = default;
    virtual std::string adapter_name() const = 0;
    // Builds every scene's GPU resources in catalog order; stops at the first error.
    virtual Result<void> create_scene_resources(SceneManager& scenes) = 0;
    // Reconfigures the surface when both are non-zero.
    virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
    // Empties every feature ring.
    virtual void reset_feature_rings() = 0;
    // New history rows into the feature rings.
    virtual void upload_feature_rings(const ProductHistories& snapshot) = 0;
    virtual void update_active_scene(SceneManager& scenes, const SceneFrame& frame, const SceneViews& views) = 0;
    virtual void write_globals(float time, float delta_time, float width, float height) = 0;
    virtual Result<void> render(const RenderInputs& inputs) = 0;
    virtual void request_frame_capture(std::string scene_id) = 0;
    // Hands an SDL event to the GUI; true when the GUI consumed it.
    virtual bool gui_handle_event(const SDL_Event& event) = 0;
    virtual GuiFonts fonts() const = 0;
    // A text the GUI is about to show whose characters the fonts may not have yet.
    virtual void note_gui_text(std::string_view text) {}
};

using RendererFactory =
    std::function<Result<std::unique_ptr<Renderer>>(AppWindow& window, const SceneRequirements& merged)>;

}  // namespace corvanite::app
