/*
 * Routes the event loop's events to the resume, window, idle and exit handlers, and owns the
 * services, panel, scene manager, capture supervisor, analysis worker, renderer and window. The
 * constructor seeds every timer with the current time, so the first idle pass redraws at once and
 * the first stats come on the first redraw. Analysis restarts build the new worker before the old
 * one is released. Idle passes choose how long the loop waits before the next frame.
 */
#include "app/application.hpp"

// The application owns settings documents, whose scene controls are JSON values.
#include <nlohmann/json.hpp>

#include "app/listener_estimate.hpp"
#include "app/settings_requests.hpp"
#include "diagnostics/fatal_report.hpp"
#include "diagnostics/logger.hpp"

namespace corvanite::app {

// The startup histories are built for 48000 Hz, and both waveform buffers start as kWaveformLength
// zeros. analysis_gain_seen and analysis_anchor are copied from the panel, so the start itself
// triggers no restart.
Application::Application(ApplicationParts parts, ApplicationServices svc)
    : services(std::move(svc)),
      source_discovery(services.now(), services.enumerate_sources),
      panel(std::move(parts.panel)),
      profile_run(std::move(parts.profile_run)),
      analysis{std::nullopt, std::make_shared<const ProductHistories>(ProductHistories::create(48000.0f)),
               std::vector<float>(kWaveformLength, 0.0f), std::vector<float>(kWaveformLength, 0.0f)},
      scene_manager(std::move(parts.scene_manager)) {
    const Clock::time_point now = services.now();
    window_status.gui_visible = parts.gui_visible;
    window_persistence.window_state = parts.window_state;
    tuning.store = std::move(parts.settings_store);
    tuning.next_tuning_poll = now;
    analysis.scene_index = scene_manager.active;
    listener.analysis_gain_seen = panel.global.audio_gain;
    listener.analysis_anchor = panel.calibration_anchor;
    pacing.timing.last_frame_at = now;
    pacing.next_frame_deadline = now;
    health.started_at = now;
    health.next_stats_at = now;
    supervisor.open = services.open_capture;
    supervisor.retry_at = now;
}

// The members are released explicitly in this order: renderer, window, capture, worker, histories,
// then the waveform buffers.
Application::~Application() {
    graphics.reset();
    window.reset();
    supervisor.capture.reset();
    analysis.worker.reset();
    analysis.startup_histories.reset();
    analysis.waveform_left = {};
    analysis.waveform_right = {};
}

void Application::handle(platform::ActiveEventLoop& loop, const platform::LoopEvent& event) {
    using Kind = platform::LoopEvent::Kind;
    switch (event.kind) {
        case Kind::Resumed: handle_resumed(loop); return;
        case Kind::Window: handle_window_event(loop, event.window); return;
        case Kind::AboutToWait: handle_about_to_wait(loop); return;
        case Kind::LoopExiting: handle_loop_exiting(loop); return;
        case Kind::NewEvents:
        case Kind::User: return;
    }
}

// Unforced saves run on every idle pass, even before a renderer exists. An occluded window in a
// normal run waits for events with no deadline, while profile runs keep drawing. Otherwise the
// loop waits until the frame deadline, or requests a redraw and polls.
void Application::handle_about_to_wait(platform::ActiveEventLoop& loop) {
    persist_tuning_settings(false);
    save_window_state(false);
    if (!graphics) {
        return;
    }
    if (!is_profile_run() && window_status.occluded) {
        loop.set_control_flow(platform::ControlFlow::wait());
        return;
    }
    if (services.now() < pacing.next_frame_deadline) {
        loop.set_control_flow(platform::ControlFlow::wait_until(pacing.next_frame_deadline));
        return;
    }
    loop.request_redraw();
    loop.set_control_flow(platform::ControlFlow::poll());
}

void Application::handle_loop_exiting(platform::ActiveEventLoop&) {
    persist_tuning_settings(true);
    note_window_geometry_changed();
    save_window_state(true);
}

void Application::persist_tuning_settings(bool force) {
    if (force) {
        // At close and loop exit a request queued in the last frame still runs before the final save.
        handle_settings_request(panel, scene_manager, tuning.store);
    }
    app::persist_tuning_settings(tuning, force, services.now(), panel, scene_manager);
}

// Besides the report, the failed flag is set and the loop exits.
void Application::report_fatal(platform::ActiveEventLoop& loop, Error error) {
    diagnostics::report_runtime_fatal(is_profile_run(), std::move(error));
    failed = true;
    loop.exit();
}

// The lambdas capture this, so the hooks are only valid while this Application lives.
SupervisionHooks Application::hooks() {
    return SupervisionHooks{[this] { restart_scene_analysis(); }, [this](CalibrationState reason) {
                                invalidate_calibration(listener.level_tracker, panel, reason);
                            }};
}

// The anchor is copied first, so the worker starts with it and measure_listener_level sees no
// difference afterwards. Without a capture, next stays empty and the analysis is left with no
// worker.
void Application::restart_scene_analysis() {
    const SceneRequirements& requirements = scene_manager.active_scene().analysis_subscriptions();
    listener.analysis_anchor = panel.calibration_anchor;
    if (graphics) {
        graphics->reset_feature_rings();
    }
    std::optional<AnalysisWorker> next;
    if (supervisor.capture) {
        next.emplace(AnalysisWorker::start(supervisor.capture->ring(),
                                           static_cast<float>(supervisor.capture->sample_rate()),
                                           panel.global.audio_gain, !window_status.occluded, requirements.requests,
                                           requirements.emit_cqt_during_warmup, listener.analysis_anchor));
    }
    // The incoming worker runs before the outgoing one is stopped and joined.
    std::optional<AnalysisWorker> old = std::move(analysis.worker);
    analysis.worker = std::move(next);
    // Resetting `old` stops the outgoing worker only after the new one is in place. Health timing
    // then starts over from now.
    old.reset();
    health.diagnostics.reset();
    const Clock::time_point now = services.now();
    health.started_at = now;
    health.next_stats_at = now;
    health.shown = AnalysisHealthSnapshot{};
}

// The rate is stored every time, but logged only when it moved by more than 0.5 Hz.
void Application::detect_refresh_rate() {
    const float rate = refresh_rate_for(window ? window->current_display_refresh() : std::nullopt);
    if (std::abs(rate - pacing.detected_refresh_hz) > 0.5f) {
        diagnostics::logger("corvanite").info("Detected refresh rate: {:.2f} Hz", rate);
    }
    pacing.detected_refresh_hz = rate;
}

}  // namespace corvanite::app
