// The first resume: the window, the renderer, every scene's GPU resources, the profile-run
// checks, then the capture of the default output and the analysis behind it.

#include <cmath>

#include <fmt/format.h>

#include "app/application.hpp"
#include "app/listener_estimate.hpp"
#include "core/text_escape.hpp"
#include "core/version.hpp"
#include "diagnostics/logger.hpp"
#include "platform/thread_priority.hpp"

namespace corvanite::app {

namespace {

// Icon edge lengths passed to draw_icon: the small one for the window, the large one set last for
// the taskbar.
constexpr std::uint32_t kWindowIconSize = 32;
constexpr std::uint32_t kTaskbarIconSize = 256;

double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

// Lowers the priority of the threads started since `before` was listed; a failure only
// costs the analysis its head start and is logged.
void lower_renderer_threads(const Result<std::vector<int>>& before) {
    // If listing the threads failed, that error is carried into `lowered`, so one warning path
    // covers both failures.
    auto& log = diagnostics::logger("corvanite");
    auto lowered = before ? platform::lower_threads_started_since(*before, platform::kRendererThreadNice)
                          : Result<std::size_t>(std::unexpected(before.error()));
    if (!lowered) {
        log.warn("Could not lower the priority of the renderer's threads: {:#}", lowered.error());
        return;
    }
    // The logged number is the count of threads whose priority was lowered.
    log.info("Renderer threads at nice {}: {}", platform::kRendererThreadNice, *lowered);
}

}  // namespace

// graphics is set only at the end of a successful start, which makes later resumes return at once.
// The helper functions report their own failures as fatal, so an early return here only stops this
// start.
void Application::handle_resumed(platform::ActiveEventLoop& loop) {
    if (graphics) {
        return;
    }
    // The threads the window and the renderer start (a software renderer's rasterizer
    // threads) yield to the analysis threads, started later at the normal priority.
    const auto threads_before = platform::process_thread_ids();
    std::unique_ptr<AppWindow> new_window = open_window(loop);
    if (!new_window) {
        return;
    }
    // On a failure from here on the renderer goes first, then the window.
    std::unique_ptr<Renderer> new_graphics = start_renderer(loop, *new_window);
    if (!new_graphics) {
        return;
    }
    lower_renderer_threads(threads_before);
    const std::string adapter = new_graphics->adapter_name();
    // Profile runs keep the title from window_attributes. Other runs add the GPU adapter's name to
    // the title.
    if (!profile_run) {
        new_window->set_title(fmt::format("{} {} - {} - Press Tab for controls", kProgramName, kProgramVersion, adapter));
    }
    panel.gpu_name = adapter;
    // The window moves into its member before detect_refresh_rate and start_profile_warmup,
    // because both read `window`.
    window = std::move(new_window);
    detect_refresh_rate();
    pacing.next_frame_deadline = services.now();
    // A refused warmup marks the run failed, exits the loop and drops the renderer before the
    // window. graphics stays null, so no redraw runs.
    if (profile_run && !start_profile_warmup()) {
        failed = true;
        loop.exit();
        new_graphics.reset();
        window.reset();
        return;
    }
    graphics = std::move(new_graphics);

    // Capture opens only when none exists yet and, in a profile run, only when live audio was
    // requested.
    if ((profile_run && !profile_run->audio_live) || supervisor.capture) {
        return;
    }
    open_capture_at_resume(loop);
}

// Profile runs get a fixed, undecorated, non-resizable size. Other runs use the stored geometry.
// The saved position is used only when both coordinates exist and platform::saved_position_visible
// accepts the rectangle against the current monitors; otherwise no position is set.
platform::WindowAttributes Application::window_attributes() const {
    platform::WindowAttributes attributes;
    if (profile_run) {
        attributes.title = fmt::format("{} {} profile - {}", kProgramName, kProgramVersion, profile_run->scene);
        attributes.width = profile_run->width;
        attributes.height = profile_run->height;
        attributes.resizable = false;
        attributes.decorations = false;
        attributes.fullscreen = profile_run->fullscreen;
        return attributes;
    }
    attributes.title = fmt::format("{} {} - Press Tab for controls", kProgramName, kProgramVersion);
    const settings::WindowState& stored = window_persistence.window_state;
    attributes.width = stored.width;
    attributes.height = stored.height;
    attributes.maximized = stored.maximized;
    if (stored.x && stored.y) {
        const platform::WindowPosition saved{*stored.x, *stored.y};
        if (platform::saved_position_visible(saved, stored.width, stored.height, services.windows.monitors())) {
            attributes.position = saved;
        }
    }
    return attributes;
}

// A failure to create the window is fatal and returns null, but failed icons only produce
// warnings. A profile window is shown restored and focused. Otherwise a stored fullscreen state is
// applied after the window is created.
std::unique_ptr<AppWindow> Application::open_window(platform::ActiveEventLoop& loop) {
    auto& log = diagnostics::logger("corvanite");
    auto created = services.windows.create_window(window_attributes());
    if (!created) {
        report_fatal(loop, std::move(created.error()).context("Corvanite could not create its window"));
        return nullptr;
    }
    std::unique_ptr<AppWindow> new_window = std::move(*created);
    if (auto set = new_window->set_icon(platform::draw_icon(kWindowIconSize)); !set) {
        log.warn("Failed to load window icon: {:#}",
                 Error(fmt::format("failed to load window icon from embedded resource: {}", set.error().message())));
    }
    // SDL keeps one icon per window: the large one is set last and serves the taskbar.
    if (auto set = new_window->set_icon(platform::draw_icon(kTaskbarIconSize)); !set) {
        log.warn("Failed to apply taskbar icon after window creation: {:#}",
                 Error(fmt::format("failed to load taskbar icon from embedded resource: {}", set.error().message())));
    }
    if (profile_run) {
        new_window->show_restored_focused();
    } else if (window_persistence.window_state.fullscreen) {
        new_window->set_fullscreen(true);
    }
    return new_window;
}

// The renderer is built with the requests merged across all scenes, and then the GPU resources for
// every scene are created. Either failure is reported as fatal and returns null.
std::unique_ptr<Renderer> Application::start_renderer(platform::ActiveEventLoop& loop, AppWindow& new_window) {
    auto renderer = services.make_renderer(new_window, scene_manager.merged_requests());
    if (!renderer) {
        report_fatal(loop, std::move(renderer.error())
                               .context("Corvanite could not start its GPU renderer. Update your graphics driver, and "
                                        "check that a Direct3D 12 or Vulkan capable adapter is available."));
        return nullptr;
    }
    std::unique_ptr<Renderer> new_graphics = std::move(*renderer);
    if (auto made = new_graphics->create_scene_resources(scene_manager); !made) {
        report_fatal(loop, std::move(made.error()).context("Corvanite could not initialize its visualizations"));
        return nullptr;
    }
    return new_graphics;
}

// The run is refused when the client size differs from the requested one, or when the refresh rate
// is off by more than 0.5 Hz. For example, 60 required with 59.94 detected passes (0.06 off),
// while 59 fails (1.0 off). started_at is set only after both checks pass.
bool Application::start_profile_warmup() {
    auto& log = diagnostics::logger("corvanite");
    ProfileRunState& run = *profile_run;
    const std::uint32_t w = window->inner_width();
    const std::uint32_t h = window->inner_height();
    if (w != run.width || h != run.height) {
        log.error("Profile run requested a {}x{} physical client but the OS created {}x{}; refusing a mislabeled "
                  "capture",
                  run.width, run.height, w, h);
        return false;
    }
    if (std::abs(pacing.detected_refresh_hz - run.refresh_hz) > 0.5f) {
        log.error("Profile run requires {:.3f} Hz but the window's monitor reports {:.3f} Hz; refusing a "
                  "mislabeled capture",
                  run.refresh_hz, pacing.detected_refresh_hz);
        return false;
    }
    run.started_at = services.now();
    log.info(
        "Profile warmup started: scene={}, physical={}x{}, required_refresh={:.3f} Hz, detected_refresh={:.3f} Hz, "
        "warmup={:.3f} s, duration={:.3f} s, gui={}, audio={}, fullscreen={}, render_scale={:.0f}%",
        run.scene, w, h, run.refresh_hz, pacing.detected_refresh_hz, seconds(run.warmup), seconds(run.duration),
        run.gui ? "shown" : "hidden", run.audio_live ? "live" : "disabled", run.fullscreen ? "native" : "windowed",
        scene_manager.active_scene().render_scale() * 100.0f);
    return true;
}

// The request asks for the default source (nullopt) with the capture ring capacity. In a normal
// run a failure still restarts the analysis, which leaves no worker, and schedules a rebuild after
// kCaptureRetryInterval. In a profile run the failure ends the run.
void Application::open_capture_at_resume(platform::ActiveEventLoop& loop) {
    auto& log = diagnostics::logger("corvanite");
    auto opened = supervisor.open(audio::CaptureRequest{std::nullopt, kCaptureRingCapacity});
    if (!opened) {
        log.error("Failed to start audio capture: {}", opened.error().message());
        panel.capture_status = audio::CaptureStatus::failed(opened.error().chain());
        if (profile_run) {
            log.error("Profile run requested live audio, but default-output capture could not start; refusing a "
                      "mislabeled capture");
            failed = true;
            loop.exit();
            return;
        }
        restart_scene_analysis();
        supervisor.rebuild_pending = true;
        supervisor.retry_at = services.now() + kCaptureRetryInterval;
        return;
    }
    // On success, the panel and the supervisor record the source and the panel shows the capture's
    // health. Calibration is marked stale because the stream changed. The capture is stored before
    // restart_scene_analysis, because the restart reads supervisor.capture to start the worker.
    std::unique_ptr<LiveCapture> capture = std::move(*opened);
    panel.selected_source = capture->source();
    supervisor.capture_source = capture->source();
    panel.capture_status = capture->health();
    if (profile_run) {
        log.info("Profile live-audio capture active: source={}", quoted_literal(capture->source().label));
    }
    invalidate_calibration(listener.level_tracker, panel, CalibrationState::StaleStreamChanged);
    supervisor.capture = std::move(capture);
    restart_scene_analysis();
}

}  // namespace corvanite::app
