// One redraw: the next deadline, profile-run accounting, timing, supervision of the capture
// and the analysis, the listener estimate, the snapshot, the scene's update and the render.

#include <algorithm>

#include "app/application.hpp"
#include "app/listener_estimate.hpp"
#include "app/settings_requests.hpp"
#include "diagnostics/fatal_report.hpp"
#include "diagnostics/init_logging.hpp"
#include "diagnostics/logger.hpp"
#include "scene/scene_views.hpp"

namespace corvanite::app {

namespace {

constexpr std::chrono::milliseconds kStatsInterval{250};

}  // namespace

void Application::copy_waveforms() {
    if (supervisor.capture && supervisor.capture->ring()) {
        const audio::CaptureRing& ring = *supervisor.capture->ring();
        ring.left.copy_newest(waveform_left);
        ring.right.copy_newest(waveform_right);
    } else {
        std::fill(waveform_left.begin(), waveform_left.end(), 0.0f);
        std::fill(waveform_right.begin(), waveform_right.end(), 0.0f);
    }
    const float gain = panel.global.audio_gain;
    for (float& v : waveform_left) {
        v *= gain;
    }
    for (float& v : waveform_right) {
        v *= gain;
    }
}

void Application::update_health(Clock::time_point now) {
    if (!analysis_worker) {
        runtime_diagnostics.reset();
        next_stats_at = now;
        analysis_health = AnalysisHealthSnapshot{};
        return;
    }
    analysis_worker->control->set_gain(panel.global.audio_gain);
    if (now >= next_stats_at) {
        const double elapsed = std::chrono::duration<double>(now - analysis_started_at).count();
        analysis_health = runtime_diagnostics.update(analysis_worker->stats_snapshot(), elapsed);
        next_stats_at = now + kStatsInterval;
    }
}

void Application::redraw(platform::ActiveEventLoop& loop) {
    const Clock::time_point now = services.now();
    next_frame_deadline =
        now + frame_deadline_interval(detected_refresh_hz, focused, is_profile_run(), unfocused_fps_cap);

    if (profile_run && account_profile_redraw(*profile_run, now) == ProfileStep::Completed) {
        if (analysis_worker) {
            // For benchmarks: whether the live analysis kept up while the window drew.
            const AnalysisStatsSnapshot s = analysis_worker->stats_snapshot();
            diagnostics::logger("corvanite").debug(
                "Profile analysis counters: published_frames={}, frames_emitted={}, overrun_samples={}, "
                "backlog_samples={}, silence_samples={}",
                s.published_frames, s.frames_emitted, s.overrun_samples, s.backlog_samples, s.silence_samples);
        }
        loop.exit();
        return;
    }
    const float dt = timing.advance(now);

    handle_settings_request(panel, scene_manager, tuning.store);
    check_analysis_gain(analysis_gain_seen, level_tracker, panel);

    const SupervisionHooks supervision = hooks();
    const std::optional<audio::AudioSourceIdentity> selection =
        panel.selected_source ? std::optional(panel.selected_source->identity) : std::nullopt;
    take_discovered_sources(supervisor, panel, source_discovery.poll(now, selection), supervision);
    if (!profile_run || profile_run->audio_live) {
        supervise_capture(supervisor, panel, now, supervision);
    }
    if (scene_manager.active != analysis_scene_index) {
        restart_scene_analysis();
        analysis_scene_index = scene_manager.active;
    }

    copy_waveforms();
    ProgramLevelInput level;
    if (supervisor.capture && supervisor.capture->ring()) {
        const audio::CaptureRing& ring = *supervisor.capture->ring();
        level = ProgramLevelInput{true,
                                  std::min(ring.left.total(), ring.right.total()),
                                  static_cast<float>(supervisor.capture->sample_rate()),
                                  waveform_left,
                                  waveform_right,
                                  dt};
    } else {
        level.dt = dt;
    }
    update_listener_estimate(level_tracker, panel, level);
    if (anchor_differs(panel.calibration_anchor, analysis_anchor)) {
        restart_scene_analysis();
    }
    update_health(now);

    std::shared_ptr<const ProductHistories> snapshot =
        analysis_worker ? analysis_worker->shared->latest() : startup_histories;
    graphics->upload_histories(*snapshot);

    const float width = static_cast<float>(window->inner_width());
    const float height = static_cast<float>(window->inner_height());
    SceneFrame frame;
    frame.scene_area = {std::min(panel.covered_width, width), 0.0f, width, height};
    frame.window_size = {width, height};
    frame.time = timing.elapsed_time;
    frame.delta_time = dt;
    frame.smoothed_fps = timing.smoothed_fps;
    const Scene& scene = scene_manager.active_scene();
    const std::string scene_id(scene.id());
    auto views = SceneViews::assemble(waveform_left, waveform_right, snapshot, scene.analysis_subscriptions());
    auto& log = diagnostics::logger("corvanite");
    if (!views) {
        const std::string text = views.error().chain();
        if (set_scene_notice(scene_notice, SceneNotice{scene_id, text})) {
            log.error("Failed to assemble scene analysis for scene `{}`: {}", scene_id, text);
        }
    } else {
        if (clear_scene_notice(scene_notice)) {
            log.info("Scene analysis recovered for scene `{}`", scene_id);
        }
        graphics->update_active_scene(scene_manager, frame, *views);
    }
    graphics->write_globals(timing.elapsed_time, dt, width, height);

    const std::optional<std::filesystem::path> log_path = diagnostics::diagnostic_log_path();
    // Names that may hold characters the fonts lack join them before the GUI frame.
    const auto note = [this](std::string_view text) { graphics->note_gui_text(text); };
    for_each_shown_name(panel, note);
    if (log_path) {
        note(log_path->native());
    }
    if (scene_notice) {
        note(scene_notice->error);
    }
    RenderInputs inputs{scene_manager, panel, gui_visible, frame, views ? &*views : nullptr,
                        [&](const OverlayStatus* status) {
                            OverlayInputs overlay{scene_manager, frame.smoothed_fps, scene_notice, status,
                                                  gui_visible,   panel,              analysis_health, graphics->fonts(),
                                                  log_path};
                            draw_overlays(overlay);
                        }};
    if (auto rendered = graphics->render(inputs); !rendered) {
        report_fatal(loop, std::move(rendered.error()).context("Corvanite stopped rendering and has to close"));
    }
}

}  // namespace corvanite::app
