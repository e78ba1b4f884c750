#pragma once
// The renderer: GPU device and window surface, the global uniforms every scene shader
// reads, the GPU feature rings, the GUI (Dear ImGui with its SDL2 and OpenGL3 back ends
// and the embedded fonts), the post-process and blit passes, frame capture and the status
// message. Created once on the first resume with the window, destroyed first at shutdown.
// Main thread only; not movable (its objects refer to each other).
//
// Each frame (`render`): acquire the surface texture, run the GUI frame (the shell's
// overlays through `draw_overlays`), bind the active scene's feature rings, let the scene
// record its work, then scene scale, screen phosphor, GUI and capture passes, submit,
// present, and save a requested capture. The CPU side of a frame without capture does not
// allocate (the overlay callback is passed by reference).

#include <SDL_events.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "gpu/device.hpp"
#include "gpu/instance.hpp"
#include "graphics/feature_rings.hpp"
#include "graphics/frame_capture.hpp"
#include "graphics/gui/gui_fonts.hpp"
#include "graphics/post_process.hpp"
#include "scene/scene.hpp"
#include "scene/scene_manager.hpp"
#include "scene/scene_views.hpp"

namespace corvanite {

// The global uniform block (std140, 16 bytes) at group 0, binding 0 of every scene shader.
struct GlobalUniforms {
    float time = 0.0f;
    float delta_time = 0.0f;
    float resolution[2] = {0.0f, 0.0f};  // the size of the target the scene draws into
};
static_assert(sizeof(GlobalUniforms) == 16);

// The overlay callback, called inside the GUI frame (between ImGui::NewFrame and Render):
//   void(SceneManager& scenes, const OverlayStatus* status)
// `status` is the status message to show, or null (none, or this frame is being captured).
// A non-owning reference to any callable; the callable must outlive the render call.
class DrawOverlays {
public:
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, DrawOverlays>)
    DrawOverlays(F&& callable)  // NOLINT: implicit by design
        : object_(const_cast<void*>(static_cast<const void*>(&callable))),
          call_([](void* object, SceneManager& scenes, const OverlayStatus* status) {
              (*static_cast<std::remove_reference_t<F>*>(object))(scenes, status);
          }) {}
    void operator()(SceneManager& scenes, const OverlayStatus* status) const { call_(object_, scenes, status); }

private:
    void* object_;
    void (*call_)(void*, SceneManager&, const OverlayStatus*);
};

// Test seams of creation: capability lists in place of the surface's own.
struct GraphicsOptions {
    std::optional<gpu::SurfaceCapabilities> capabilities;
};

struct FramePacing {
    bool enabled = false;
    MonotonicClock::time_point window_start{};
    std::uint64_t samples = 0;
    MonotonicClock::duration total_acquire{};
    MonotonicClock::duration max_acquire{};

    // One window of measurements, reported when it closes.
    struct Report {
        double seconds = 0.0;
        std::uint64_t samples = 0;
        double rate_per_second = 0.0;
        double mean_ms = 0.0;
        double max_ms = 0.0;
    };
    // Adds one acquire time (saturating); once 2 s have passed since `window_start`, returns
    // the window's report and starts a new window at `now` with zeroed counters.
    std::optional<Report> record(MonotonicClock::duration acquire_time, MonotonicClock::time_point now);
};

class GraphicsState {
public:
    // Creates everything for the window (made with SDL_WINDOW_OPENGL); `requirements` are
    // the merged requests of every scene, from which the feature rings are laid out. Errors:
    // no GL 4.3 core context, device limits, "selected surface does not support required
    // deterministic FIFO presentation", or a post-process shader that does not build.
    static Result<std::unique_ptr<GraphicsState>> create(SDL_Window* window, const SceneRequirements& requirements,
                                                         const GraphicsOptions& options = {});
    ~GraphicsState();
    GraphicsState(const GraphicsState&) = delete;
    GraphicsState& operator=(const GraphicsState&) = delete;

    // A new inner size in physical pixels; a zero width or height changes nothing.
    void resize(std::uint32_t width, std::uint32_t height);

    // One frame (see the header comment). `phosphor` is read after the GUI frame, so pass
    // the panel's live values. Errors (fatal for the run): the acquisition failed validation,
    // or a lost surface could not be recreated.
    Result<void> render(const SceneFrame& frame, const SceneViews* views, SceneManager& scenes,
                        const ScreenPhosphorSettings& phosphor, DrawOverlays draw_overlays);

    // Saves the next frame as "corvanite-{id}-{w}x{h}-{nnnn}.png" (see frame_capture.hpp).
    void request_frame_capture(std::string_view scene_id);
    void set_status(std::string text, bool is_error);
    // A name the GUI is about to show (a device, a preset, a path): its characters join the
    // font atlas before the next GUI frame when they are new.
    void note_gui_text(std::string_view text) { font_atlas_.note(text); }

    // The shell's window events go to the GUI; true when the GUI keeps the event (gui_input.hpp).
    bool handle_gui_event(const SDL_Event& event);

    // What the shell and the scenes need.
    const std::string& adapter_name() const { return adapter_name_; }
    const gpu::Device& device() const { return device_; }
    const gpu::Queue& queue() const { return queue_; }
    const gpu::BindGroupLayout& globals_layout() const { return globals_layout_; }
    const gpu::BindGroupLayout& feature_history_layout() const { return feature_history_layout_; }
    gpu::TextureFormat surface_format() const { return surface_config_.format; }
    const gpu::SurfaceConfiguration& surface_config() const { return surface_config_; }
    SceneGpuSetup scene_gpu_setup() const;
    std::vector<AudioBuffer>& feature_streams() { return feature_streams_; }
    const std::vector<AudioBuffer>& feature_streams() const { return feature_streams_; }
    const GlobalUniforms& last_globals() const { return last_globals_; }
    const gpu::Buffer& globals_buffer() const { return globals_buffer_; }
    void write_globals(const GlobalUniforms& globals);
    const GuiFonts& fonts() const { return fonts_; }

    const std::optional<StatusMessage>& status() const { return status_; }
    const std::optional<std::filesystem::path>& pending_capture() const { return pending_capture_; }
    bool capture_available() const { return capture_setup_.has_value(); }
    const PhosphorTargets* phosphor_targets() const { return phosphor_targets_ ? &*phosphor_targets_ : nullptr; }
    const ScaledSceneTarget* scaled_target() const { return scaled_target_ ? &*scaled_target_ : nullptr; }
    const FramePacing& pacing() const { return pacing_; }
    const PostProcessPipelines& post_process() const { return post_process_; }
    const FrameCaptureSetup* capture_setup() const { return capture_setup_ ? &*capture_setup_ : nullptr; }

    // Test seams: the next acquire's outcome; the window surface's texture.
    gpu::Surface& surface() { return surface_; }

private:
    GraphicsState() = default;

    // Creation, part by part in this order.
    Result<void> init(SDL_Window* window, const SceneRequirements& requirements, const GraphicsOptions& options);
    Result<void> open_device();
    Result<void> configure_new_surface(const GraphicsOptions& options, std::uint32_t width, std::uint32_t height);
    void create_scene_inputs(const SceneRequirements& requirements);
    Result<void> start_gui();
    Result<void> create_post_passes();

    // One frame, pass by pass in this order; the plan carries what each decided to the next.
    struct FramePlan;
    // Takes the surface texture; false when this frame is skipped (see render).
    Result<bool> acquire(FramePlan& plan);
    void take_capture_job(FramePlan& plan);
    void run_gui_frame(FramePlan& plan, SceneManager& scenes, DrawOverlays draw_overlays);
    void lay_out_targets(FramePlan& plan, Scene& scene, const ScreenPhosphorSettings& phosphor, float delta_time);
    void draw_scene(gpu::CommandEncoder& encoder, const FramePlan& plan, Scene& scene, const SceneFrame& frame,
                    const SceneViews* views);
    std::optional<SceneGpuResources> bind_scene_feature_rings(const Scene& scene, const AnalysisEpoch& views_epoch);
    void run_scale_pass(gpu::CommandEncoder& encoder, const FramePlan& plan);
    void run_phosphor_pass(gpu::CommandEncoder& encoder, const FramePlan& plan);
    void run_gui_pass(gpu::CommandEncoder& encoder, const FramePlan& plan);
    void record_capture(gpu::CommandEncoder& encoder, const FramePlan& plan);
    void present_frame(gpu::CommandEncoder encoder, FramePlan& plan);
    void run_capture_readback(struct CaptureJob& job);

    void configure_surface();
    // Drops the scaled target and the phosphor bind groups made with it.
    void drop_scaled_target();
    // The next phosphor frame starts without history (it reads the current scene image).
    void forget_phosphor_history();
    void update_pacing(MonotonicClock::duration acquire_time);

    SDL_Window* window_ = nullptr;
    // The GPU objects; declared first so they are destroyed last.
    gpu::Instance instance_;
    gpu::Surface surface_;
    gpu::Device device_;
    gpu::Queue queue_;
    std::string adapter_name_;
    gpu::SurfaceConfiguration surface_config_;

    gpu::Buffer globals_buffer_;
    gpu::BindGroupLayout globals_layout_;
    gpu::BindGroup globals_bind_group_;
    GlobalUniforms last_globals_{};
    gpu::BindGroupLayout feature_history_layout_;
    std::vector<AudioBuffer> feature_streams_;  // the feature rings, laid out once

    bool gui_ready_ = false;
    GuiFontAtlas font_atlas_;
    GuiFonts fonts_;

    PostProcessPipelines post_process_;
    std::optional<PhosphorTargets> phosphor_targets_;
    std::optional<ScaledSceneTarget> scaled_target_;
    std::optional<ScaledPhosphorReads> scaled_phosphor_reads_;  // for these phosphor and scaled targets
    std::optional<FrameCaptureSetup> capture_setup_;

    std::optional<std::filesystem::path> pending_capture_;
    std::optional<StatusMessage> status_;
    FramePacing pacing_;
};

}  // namespace corvanite
