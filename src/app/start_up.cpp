/*
 * Starts a run in a fixed order: the single-instance lock, the event loop, the scene catalog, then
 * the setup for either a profile run or a GUI run, and finally an Application driven by the loop.
 * A profile run selects the requested scene and optional render scale and keeps persistence off; a
 * GUI run loads the window state and the tuning settings. After the loop, the application and the
 * lock are released in a set order, and a failed or unfinished run becomes an AlreadyReported
 * error.
 */
#include "app/start_up.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

// The application built here owns settings documents, whose scene controls are JSON values.
#include <nlohmann/json.hpp>

#include "app/application.hpp"
#include "app/graphics_renderer.hpp"
#include "app/scene_selection.hpp"
#include "core/text_escape.hpp"
#include "core/version.hpp"
#include "diagnostics/logger.hpp"
#include "gui_instance/gui_instance_lock.hpp"
#include "scene/scene_catalog.hpp"

namespace corvanite::app {

namespace {

constexpr const char* kAlreadyRunning =
    "Corvanite is already running.\n\nClose the open Corvanite window before starting another copy. If no window is "
    "visible, end the `corvanite` process and try again.";

Result<void> select_profile_scene(SceneManager& scenes, const ProfileRunState& run) {
    // An unknown id puts every available scene id in the error.
    if (!select_scene(scenes, run.scene)) {
        return fail(fmt::format("unknown profile scene {}; available scene ids: {}", quoted_literal(run.scene),
                                fmt::join(scenes.scene_ids(), ", ")));
    }
    // The render scale is applied only after selection, so it goes to the requested scene.
    if (run.render_scale && !scenes.active_scene_mut().set_render_scale(*run.render_scale)) {
        return fail(fmt::format("profile scene {} does not support --render-scale", quoted_literal(run.scene)));
    }
    return {};
}

ApplicationServices real_services() {
    return ApplicationServices{sdl_window_system(), graphics_renderer_factory(), audio_capture_factory(),
                               audio::enumerate_audio_sources, [] { return Clock::now(); }};
}

}  // namespace

Result<void> run_start_up(std::optional<ProfileRunState> profile) {
    auto& log = diagnostics::logger("corvanite");
    log.info("Starting {} {}", kProgramName, kProgramVersion);

    auto acquired = gui_instance::GuiInstanceLock::acquire();
    if (!acquired) {
        return fail(std::move(acquired.error()).context(kAlreadyRunning));
    }
    // Held in an optional so it can be released explicitly, in a different order on the error path
    // and the normal path.
    std::optional<gui_instance::GuiInstanceLock> lock(std::move(*acquired));
    if (lock->abandoned()) {
        log.warn("Recovered the Corvanite GUI singleton after its previous owner terminated unexpectedly");
    }

    auto created = platform::EventLoop::create();
    if (!created) {
        return fail(std::move(created.error()));
    }
    platform::EventLoop loop = std::move(*created);

    SceneManager scenes = SceneCatalog::build();
    ApplicationParts parts{std::move(scenes), ControlPanelState{}, settings::WindowState{}, std::nullopt, true,
                           std::nullopt};
    if (profile) {
        // On an error the scenes are shut down, then the loop and the lock released, as
        // the locals go out of scope.
        if (auto selected = select_profile_scene(parts.scene_manager, *profile); !selected) {
            return selected;
        }
        parts.panel = ControlPanelState::create();
        // Profile runs never persist tuning, and no settings store is installed.
        parts.panel.persistence_available = false;
        parts.gui_visible = profile->gui;
        parts.profile_run = std::move(profile);
    } else {
        parts.window_state = settings::load_window_state();
        // The panel is created before the install, which writes the loaded globals, the warning
        // and the preset list into it.
        parts.panel = ControlPanelState::create();
        parts.settings_store =
            install_tuning_settings(settings::load_tuning_settings(), parts.panel, parts.scene_manager);
    }

    auto app = std::make_unique<Application>(std::move(parts), real_services());
    const auto ran = loop.run([&app](platform::ActiveEventLoop& active, const platform::LoopEvent& event) {
        app->handle(active, event);
    });
    // On a loop error the application is destroyed before the lock is released.
    if (!ran) {
        app.reset();
        lock.reset();
        return ran;
    }
    // On a normal exit the lock is released first, while the application is still alive for the
    // checks below.
    lock.reset();
    bool failed = app->failed;
    // A profile run that stopped before its measured interval counts as failed even if nothing was
    // reported, and is logged here.
    if (app->profile_run && !app->profile_run->completed && !failed) {
        log.warn("Profile run ended before its measured interval completed");
        failed = true;
    }
    app.reset();
    if (failed) {
        return fail(Error::with_cause("the run ended after a reported failure", AlreadyReported{}));
    }
    return {};
}

}  // namespace corvanite::app
