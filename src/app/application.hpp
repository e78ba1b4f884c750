#pragma once
// The Application: the one object the event loop drives on the main thread in a GUI run
// and in profile-run. It owns the window with its renderer, the scenes, the capture and the
// analysis worker, the control panel state, the listener estimate, frame pacing and the
// profile-run measurement, and reacts to the loop's events (resumed, window events,
// about-to-wait, loop exiting).
//
// Until the first resume has built the renderer every window event is ignored and no
// redraw is requested. Destruction order: the renderer and the window, the capture, the
// analysis worker, the start-up store and the waveform buffers, the scenes (each shut down
// once, in catalog order), then the rest.

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis_worker.hpp"
#include "analysis/listener_calibration.hpp"
#include "analysis/history/product_histories.hpp"
#include "app/capture_supervision.hpp"
#include "app/frame_pacing.hpp"
#include "app/listener_estimate.hpp"
#include "app/panel/control_panel_state.hpp"
#include "app/profile_run.hpp"
#include "app/renderer.hpp"
#include "app/runtime_diagnostics.hpp"
#include "app/scene_notice.hpp"
#include "app/settings_application.hpp"
#include "settings/window_state.hpp"
#include "audio/audio_source_discovery.hpp"
#include "platform/event_loop.hpp"
#include "scene/scene_manager.hpp"
#include "scene/scene_views.hpp"

namespace corvanite::app {

inline constexpr std::size_t kWaveformLength = 8192;

// What the Application reaches the outside world through; the real ones by default.
struct ApplicationServices {
    WindowSystem windows;
    RendererFactory make_renderer;
    CaptureFactory open_capture;
    audio::EnumerateSources enumerate_sources;
    std::function<Clock::time_point()> now;
};

// What the start-up hands over.
struct ApplicationParts {
    SceneManager scene_manager;
    ControlPanelState panel;
    settings::WindowState window_state;  // the stored window state (default in profile-run)
    std::optional<ProfileRunState> profile_run;
    bool gui_visible = true;
    std::optional<SettingsStore> settings_store;  // none: saving disabled
};

// Whether the GUI is shown, and what the window reported last of its focus, visibility and
// keyboard modifiers.
struct WindowStatus {
    bool gui_visible = true;
    bool focused = true;
    bool occluded = false;  // hidden or minimised: no redraws outside profile-run
    platform::Modifiers modifiers;
};

// The running analysis and what the redraw hands the scene besides it.
struct LiveAnalysis {
    std::optional<AnalysisWorker> worker;  // none without a capture
    // Made at start-up for 48000 Hz; drawn from whenever no worker runs.
    std::shared_ptr<const ProductHistories> startup_histories;
    // The newest samples of the capture times the gain, refilled every redraw.
    std::vector<float> waveform_left;
    std::vector<float> waveform_right;
    std::size_t scene_index = 0;  // the active scene the worker was last started for
};

// What the window reports of its geometry, for the stored window state.
settings::WindowGeometry window_geometry(const AppWindow& window);

class Application {
public:
    Application(ApplicationParts parts, ApplicationServices services);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The loop's dispatch: every loop event goes through here.
    void handle(platform::ActiveEventLoop& loop, const platform::LoopEvent& event);

    void handle_resumed(platform::ActiveEventLoop& loop);
    void handle_window_event(platform::ActiveEventLoop& loop, const platform::WindowEvent& event);
    void handle_about_to_wait(platform::ActiveEventLoop& loop);
    void handle_loop_exiting(platform::ActiveEventLoop& loop);

    void restart_scene_analysis();
    void detect_refresh_rate();
    void toggle_fullscreen();

    // Saving between frames (never in profile-run).
    void persist_tuning_settings(bool force);
    void note_window_geometry_changed();
    void save_window_state(bool force);

    bool is_profile_run() const { return profile_run.has_value(); }
    // A fatal report was made or a profile-run refused: the run ends with exit status 1.
    bool failed = false;

    ApplicationServices services;

    ListenerEstimate listener;
    AnalysisHealth health;
    WindowStatus window_status;
    std::optional<SceneNotice> scene_notice;
    // Audio: the capture with its recovery state, and the background source list.
    CaptureSupervisor supervisor;
    audio::AudioSourceDiscovery source_discovery;
    // Panel and persistence.
    ControlPanelState panel;
    TuningPersistence tuning;  // the settings store and its poll instant
    settings::WindowStatePersistence window_persistence;  // the stored state, its dirty mark and save instant
    FramePacing pacing;
    std::optional<ProfileRunState> profile_run;  // present only in profile-run

    // The destructor ends the renderer, the window, the capture, then the live analysis (the
    // worker, the start-up store, the waveforms) itself; the scenes, declared after the
    // rest, go next.
    LiveAnalysis analysis;
    SceneManager scene_manager;
    std::unique_ptr<AppWindow> window;
    std::unique_ptr<Renderer> graphics;

private:
    // One redraw in parts, in the order the redraw runs them.
    void redraw(platform::ActiveEventLoop& loop);
    void end_profile_run(platform::ActiveEventLoop& loop);
    void supervise_audio(Clock::time_point now);
    void copy_waveforms();
    void measure_listener_level(float dt);
    void update_health(Clock::time_point now);
    SceneFrame scene_frame(float dt) const;
    // The active scene's views, and its update with them; none after a failed assembly,
    // which sets the scene notice instead.
    std::optional<SceneViews> update_scene(const SceneFrame& frame, std::shared_ptr<const ProductHistories> snapshot);
    void render_frame(platform::ActiveEventLoop& loop, const SceneFrame& frame, const SceneViews* views);
    // The first resume in parts: each reports its own failure and returns none or false.
    platform::WindowAttributes window_attributes() const;
    std::unique_ptr<AppWindow> open_window(platform::ActiveEventLoop& loop);
    std::unique_ptr<Renderer> start_renderer(platform::ActiveEventLoop& loop, AppWindow& new_window);
    bool start_profile_warmup();
    void open_capture_at_resume(platform::ActiveEventLoop& loop);
    bool shortcut_before_gui(platform::ActiveEventLoop& loop, const platform::WindowEvent& event);
    void report_fatal(platform::ActiveEventLoop& loop, Error error);
    SupervisionHooks hooks();
};

}  // namespace corvanite::app
