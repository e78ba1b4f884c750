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

    // Listener estimate.
    ProgramLevelTracker level_tracker;
    // Analysis health.
    RuntimeDiagnostics runtime_diagnostics;
    AnalysisHealthSnapshot analysis_health;
    Clock::time_point analysis_started_at;
    Clock::time_point next_stats_at;
    // Window.
    bool gui_visible = true;
    bool focused = true;
    bool occluded = false;
    platform::Modifiers modifiers;
    // Scenes.
    std::size_t analysis_scene_index = 0;
    std::optional<SceneNotice> scene_notice;
    // Audio.
    CaptureSupervisor supervisor;  // capture, capture_source, rebuild state
    audio::AudioSourceDiscovery source_discovery;
    float analysis_gain_seen = 1.0f;
    float analysis_anchor = kDefaultCalibrationAnchor;
    // Panel and persistence.
    ControlPanelState panel;
    TuningPersistence tuning;  // the settings store and its poll instant
    settings::WindowStatePersistence window_persistence;  // the stored state, its dirty mark and save instant
    // Frame pacing.
    FrameTiming timing;
    Clock::time_point next_frame_deadline;
    float detected_refresh_hz = 60.0f;
    float unfocused_fps_cap = 60.0f;
    // Benchmark.
    std::optional<ProfileRunState> profile_run;

    // The destructor ends the renderer, the window, the capture, the worker, the start-up
    // store and the waveforms itself; the scenes, declared after the rest, go next.
    std::shared_ptr<const ProductHistories> startup_histories;
    std::vector<float> waveform_left;
    std::vector<float> waveform_right;
    SceneManager scene_manager;
    std::optional<AnalysisWorker> analysis_worker;
    std::unique_ptr<AppWindow> window;
    std::unique_ptr<Renderer> graphics;

private:
    void redraw(platform::ActiveEventLoop& loop);
    void copy_waveforms();
    void update_health(Clock::time_point now);
    void open_capture_at_resume(platform::ActiveEventLoop& loop);
    bool shortcut_before_gui(platform::ActiveEventLoop& loop, const platform::WindowEvent& event);
    void report_fatal(platform::ActiveEventLoop& loop, Error error);
    SupervisionHooks hooks();
    std::string resume_titles_base() const;
};

}  // namespace corvanite::app
