/*
 * Implements Renderer over a GraphicsState that it owns, forwarding each call to that state. Scene
 * GPU resources are made from the state's scene setup. render wraps the caller's overlay drawing
 * so that the phosphor settings are read again after the GUI ran. graphics_renderer_factory
 * creates the state on the window's SDL handle with the merged scene requirements and returns the
 * adapter.
 */
#include "app/graphics_renderer.hpp"

#include "graphics/graphics_state.hpp"
#include "scene/scene_manager.hpp"

namespace corvanite::app {

namespace {

// Copies the five phosphor fields from the panel's global GUI settings, in the positional order
// ScreenPhosphorSettings is initialised with.
ScreenPhosphorSettings phosphor_settings(const ControlPanelState& panel) {
    const settings::GuiSettings& g = panel.global;
    return {g.screen_phosphor_enabled, g.screen_phosphor_strength, g.screen_phosphor_decay_ms, g.screen_phosphor_bloom,
            g.screen_phosphor_bleed};
}

class GraphicsRenderer final : public Renderer {
public:
    explicit GraphicsRenderer(std::unique_ptr<GraphicsState> g) : g_(std::move(g)) {}
    std::string adapter_name() const override { return g_->adapter_name(); }
    Result<void> create_scene_resources(SceneManager& scenes) override {
        // One setup is taken and shared by every scene. The first scene that fails ends the loop
        // and its error is returned; scenes before it keep their resources and later ones get
        // none.
        const SceneGpuSetup setup = g_->scene_gpu_setup();
        for (auto& scene : scenes.scenes) {
            if (auto made = scene->create_gpu_resources(setup); !made) {
                return made;
            }
        }
        return {};
    }
    void resize(std::uint32_t width, std::uint32_t height) override { g_->resize(width, height); }
    void reset_feature_rings() override {
        // Each feature stream is reset through the state's queue.
        for (AudioBuffer& ring : g_->feature_streams()) {
            ring.reset(g_->queue());
        }
    }
    void upload_feature_rings(const ProductHistories& snapshot) override {
        // The whole snapshot goes to AudioBuffer::upload together with every feature stream and
        // the queue.
        AudioBuffer::upload(g_->feature_streams(), g_->queue(), snapshot);
    }
    void update_active_scene(SceneManager& scenes, const SceneFrame& frame, const SceneViews& views) override {
        scenes.update_active(g_->device(), g_->queue(), frame, views);
    }
    void write_globals(float time, float delta_time, float width, float height) override {
        g_->write_globals(GlobalUniforms{time, delta_time, {width, height}});
    }
    Result<void> render(const RenderInputs& in) override {
        // The GUI frame runs inside the render and may move a phosphor control; the render
        // reads these values only after it, so they are taken again there and apply at once.
        ScreenPhosphorSettings phosphor = phosphor_settings(in.panel);
        auto overlays = [&in, &phosphor](SceneManager&, const OverlayStatus* status) {
            in.draw_overlays(status);
            phosphor = phosphor_settings(in.panel);
        };
        return g_->render(in.frame, in.views, in.scenes, phosphor, overlays);
    }
    void request_frame_capture(std::string scene_id) override { g_->request_frame_capture(scene_id); }
    bool gui_handle_event(const SDL_Event& event) override { return g_->handle_gui_event(event); }
    GuiFonts fonts() const override { return g_->fonts(); }
    void note_gui_text(std::string_view text) override { g_->note_gui_text(text); }

private:
    std::unique_ptr<GraphicsState> g_;
};

}  // namespace

RendererFactory graphics_renderer_factory() {
    return [](AppWindow& window, const SceneRequirements& merged) -> Result<std::unique_ptr<Renderer>> {
        // A creation failure is passed through as the factory's error, and no renderer is made.
        auto g = GraphicsState::create(window.sdl(), merged);
        if (!g) {
            return fail(std::move(g.error()));
        }
        return std::make_unique<GraphicsRenderer>(std::move(*g));
    };
}

}  // namespace corvanite::app
