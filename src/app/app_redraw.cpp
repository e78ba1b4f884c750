// One redraw: the next deadline, profile-run accounting, timing, supervision of the capture
// and the analysis, the listener estimate, the snapshot, the scene's update and the render.

#include <algorithm>

#include "app/application.hpp"
#include "app/listener_estimate.hpp"
#include "app/panel/shown_text.hpp"
#include "app/settings_requests.hpp"
#include "diagnostics/fatal_report.hpp"
#include "diagnostics/init_logging.hpp"
#include "diagnostics/logger.hpp"
#include "scene/scene_views.hpp"

namespace corvanite::app {

namespace {

// The health readout is recomputed at most once per 250 ms. With redraws at 60 Hz, update_health
// takes a fresh stats snapshot about every 15th frame.
constexpr std::chrono::milliseconds kStatsInterval{250};

}  // namespace

// The buffers get the newest captured samples, or zeros when there is no capture or ring. The
// panel gain is applied after the copy, so zeroed buffers stay zero. The scaled buffers are what
// measure_listener_level and SceneViews::assemble read later in the same redraw.
void Application::copy_waveforms() {
    if (supervisor.capture && supervisor.capture->ring()) {
        const audio::CaptureRing& ring = *supervisor.capture->ring();
        ring.left.copy_newest(analysis.waveform_left);
        ring.right.copy_newest(analysis.waveform_right);
    } else {
        std::fill(analysis.waveform_left.begin(), analysis.waveform_left.end(), 0.0f);
        std::fill(analysis.waveform_right.begin(), analysis.waveform_right.end(), 0.0f);
    }
    const float gain = panel.global.audio_gain;
    for (float& v : analysis.waveform_left) {
        v *= gain;
    }
    for (float& v : analysis.waveform_right) {
        v *= gain;
    }
}

// Without a worker, health is cleared and next_stats_at is set to now, so a worker that appears
// later gets its first stats on its first redraw. With a worker, the elapsed time is counted from
// started_at, which restart_scene_analysis resets.
void Application::update_health(Clock::time_point now) {
    if (!analysis.worker) {
        health.diagnostics.reset();
        health.next_stats_at = now;
        health.shown = AnalysisHealthSnapshot{};
        return;
    }
    // The gain is pushed to the worker on every redraw, not only when the stats interval expires.
    analysis.worker->control->set_gain(panel.global.audio_gain);
    if (now >= health.next_stats_at) {
        const double elapsed = std::chrono::duration<double>(now - health.started_at).count();
        health.shown = health.diagnostics.update(analysis.worker->stats_snapshot(), elapsed);
        health.next_stats_at = now + kStatsInterval;
    }
}

// The deadline is computed first, so even a frame that ends the profile run leaves a next wait
// time. Settings, the gain check and audio supervision run before the scene check, which may
// restart the analysis. The waveforms are copied before the level is measured, because the level
// reads them.
void Application::redraw(platform::ActiveEventLoop& loop) {
    const Clock::time_point now = services.now();
    pacing.next_frame_deadline = now + frame_deadline_interval(pacing.detected_refresh_hz, window_status.focused,
                                                               is_profile_run(), pacing.unfocused_fps_cap);
    // When the profile accounting reports completion, the frame is not drawn and end_profile_run
    // exits the loop. Timing is not advanced.
    if (profile_run && account_profile_redraw(*profile_run, now) == ProfileStep::Completed) {
        end_profile_run(loop);
        return;
    }
    const float dt = pacing.timing.advance(now);

    handle_settings_request(panel, scene_manager, tuning.store);
    check_analysis_gain(listener.analysis_gain_seen, listener.level_tracker, panel);
    supervise_audio(now);
    // A changed active scene restarts the analysis, so the worker follows the new scene's
    // subscriptions. scene_index is updated afterwards, so the restart happens once per change.
    if (scene_manager.active != analysis.scene_index) {
        restart_scene_analysis();
        analysis.scene_index = scene_manager.active;
    }
    copy_waveforms();
    measure_listener_level(dt);
    update_health(now);

    // Without a worker, the startup histories built in the constructor are uploaded and drawn.
    std::shared_ptr<const ProductHistories> snapshot =
        analysis.worker ? analysis.worker->shared->latest() : analysis.startup_histories;
    graphics->upload_feature_rings(*snapshot);
    const SceneFrame frame = scene_frame(dt);
    // The snapshot is moved into the views only after the feature rings have been uploaded from
    // it. When assembly fails, views is empty and render_frame receives a null pointer.
    const std::optional<SceneViews> views = update_scene(frame, std::move(snapshot));
    graphics->write_globals(pacing.timing.elapsed_time, dt, frame.window_size[0], frame.window_size[1]);
    render_frame(loop, frame, views ? &*views : nullptr);
}

void Application::end_profile_run(platform::ActiveEventLoop& loop) {
    if (analysis.worker) {
        // For benchmarks: whether the live analysis kept up while the window drew.
        const AnalysisStatsSnapshot s = analysis.worker->stats_snapshot();
        diagnostics::logger("corvanite").debug(
            "Profile analysis counters: published_frames={}, frames_emitted={}, overrun_samples={}, "
            "backlog_samples={}, silence_samples={}",
            s.published_frames, s.frames_emitted, s.overrun_samples, s.backlog_samples, s.silence_samples);
    }
    loop.exit();
}

// Source discovery is polled with the identity of the panel's current selection, or none. Capture
// supervision is skipped in a profile run that has live audio disabled.
void Application::supervise_audio(Clock::time_point now) {
    const SupervisionHooks supervision = hooks();
    const std::optional<audio::AudioSourceIdentity> selection =
        panel.selected_source ? std::optional(panel.selected_source->identity) : std::nullopt;
    take_discovered_sources(supervisor, panel, source_discovery.poll(now, selection), supervision);
    if (!profile_run || profile_run->audio_live) {
        supervise_capture(supervisor, panel, now, supervision);
    }
}

// With a capture, the level input takes the smaller of the two channels' sample totals, the
// capture rate and the gained waveforms. Without one, it carries only dt. If the calibration
// anchor changed, the analysis restarts, and the restart copies the panel's anchor, so it happens
// once per change.
void Application::measure_listener_level(float dt) {
    ProgramLevelInput level;
    if (supervisor.capture && supervisor.capture->ring()) {
        const audio::CaptureRing& ring = *supervisor.capture->ring();
        level = ProgramLevelInput{true,
                                  std::min(ring.left.total(), ring.right.total()),
                                  static_cast<float>(supervisor.capture->sample_rate()),
                                  analysis.waveform_left,
                                  analysis.waveform_right,
                                  dt};
    } else {
        level.dt = dt;
    }
    update_listener_estimate(listener.level_tracker, panel, level);
    if (anchor_differs(panel.calibration_anchor, listener.analysis_anchor)) {
        restart_scene_analysis();
    }
}

// The scene area starts where the panel's covered width ends, clamped to the window width. For
// example, a 400 px panel in a 300 px window gives an area from 300 to 300, which is zero wide
// rather than inverted.
SceneFrame Application::scene_frame(float dt) const {
    const float width = static_cast<float>(window->inner_width());
    const float height = static_cast<float>(window->inner_height());
    SceneFrame frame;
    frame.scene_area = {std::min(panel.covered_width, width), 0.0f, width, height};
    frame.window_size = {width, height};
    frame.time = pacing.timing.elapsed_time;
    frame.delta_time = dt;
    frame.smoothed_fps = pacing.timing.smoothed_fps;
    return frame;
}

// On a failed assembly the scene is not updated. The error is logged only when set_scene_notice
// returns true, and the recovery line only when clear_scene_notice returns true. The notice itself
// goes to the overlay.
std::optional<SceneViews> Application::update_scene(const SceneFrame& frame,
                                                    std::shared_ptr<const ProductHistories> snapshot) {
    const Scene& scene = scene_manager.active_scene();
    const std::string scene_id(scene.id());
    auto views = SceneViews::assemble(analysis.waveform_left, analysis.waveform_right, std::move(snapshot),
                                      scene.analysis_subscriptions());
    auto& log = diagnostics::logger("corvanite");
    if (!views) {
        const std::string text = views.error().chain();
        if (set_scene_notice(scene_notice, SceneNotice{scene_id, text})) {
            log.error("Failed to assemble scene analysis for scene `{}`: {}", scene_id, text);
        }
        return std::nullopt;
    }
    if (clear_scene_notice(scene_notice)) {
        log.info("Scene analysis recovered for scene `{}`", scene_id);
    }
    graphics->update_active_scene(scene_manager, frame, *views);
    return std::move(*views);
}

// Every text the GUI may show this frame is passed to note_gui_text before rendering. The overlay
// lambda captures by reference and runs inside graphics->render, while frame, log_path and
// scene_notice are still in scope. A render error becomes fatal: report_fatal sets failed and
// exits the loop.
void Application::render_frame(platform::ActiveEventLoop& loop, const SceneFrame& frame, const SceneViews* views) {
    const std::optional<std::filesystem::path>& log_path = diagnostics::diagnostic_log_path();
    // Names that may hold characters the fonts lack join them before the GUI frame.
    const auto note = [this](std::string_view text) { graphics->note_gui_text(text); };
    for_each_shown_name(panel, note);
    if (log_path) {
        note(shown_part(log_path->native(), kShownMessageChars));
    }
    if (scene_notice) {
        note(shown_part(scene_notice->error, kShownMessageChars));
    }
    RenderInputs inputs{scene_manager, panel, window_status.gui_visible, frame, views,
                        [&](const OverlayStatus* status) {
                            OverlayInputs overlay{scene_manager,
                                                  frame.smoothed_fps,
                                                  scene_notice,
                                                  status,
                                                  window_status.gui_visible,
                                                  panel,
                                                  health.shown,
                                                  graphics->fonts(),
                                                  log_path};
                            draw_overlays(overlay);
                        }};
    if (auto rendered = graphics->render(inputs); !rendered) {
        report_fatal(loop, std::move(rendered.error()).context("Corvanite stopped rendering and has to close"));
    }
}

}  // namespace corvanite::app
