/*
 * Moves tuning between the settings document and the live panel and scenes, and decides when to
 * write it. Applying a document clamps the globals, hands the scene controls to the scene manager
 * and selects the saved active scene; a snapshot builds the reverse document. The start-up install
 * turns a load outcome into a store whose last_saved copy is the baseline for later polls.
 * persist_tuning_settings compares a fresh snapshot with last_saved, holds a differing one in
 * pending until it has stayed unchanged for the quiet period, and writes it through the injected
 * save function.
 */
#include "app/settings_application.hpp"

// The settings documents handled here hold the scenes' controls as JSON values.
#include <nlohmann/json.hpp>

#include "app/scene_selection.hpp"
#include "app/settings_requests.hpp"

#include "core/contract.hpp"
#include "diagnostics/logger.hpp"
#include "scene/scene_manager.hpp"
#include "settings/text_excerpt.hpp"

namespace corvanite::app {

namespace {

// A successful save clears any earlier failure warning, so the banner goes away once writes
// succeed again.
void report_saved(const SettingsStore& store, ControlPanelState& panel) {
    diagnostics::logger("corvanite").debug("Saved tuning settings to {}", store.path.string());
    panel.settings_warning.reset();
}

// The panel gets the fixed retry warning; the error itself goes only to the log.
void report_failed(const Error& error, ControlPanelState& panel) {
    diagnostics::logger("corvanite").warn("Could not save tuning settings: {:#}", error);
    panel.settings_warning = kTuningSaveFailedWarning;
}

}  // namespace

std::vector<std::string> apply_persistent_settings(const settings::PersistentSettings& document,
                                                   ControlPanelState& panel, SceneManager& scenes) {
    panel.global = settings::clamp_gui_settings(document.global);
    // Scene ids the manager could not apply start the returned list; a missing active scene is
    // appended after them.
    std::vector<std::string> not_applied = scenes.apply_settings(document.scenes);
    if (document.active_scene) {
        // An unknown saved scene leaves the current active scene in place, and the warning names
        // that scene as the one in use.
        if (!select_scene(scenes, *document.active_scene)) {
            diagnostics::logger("corvanite::settings")
                .warn("Saved scene `{}` is not available in this build; using `{}`",
                      settings::text_excerpt(*document.active_scene), scenes.active_scene().id());
            not_applied.push_back(*document.active_scene);
        }
    }
    return not_applied;
}

settings::PersistentSettings snapshot_persistent_settings(const ControlPanelState& panel, const SceneManager& scenes) {
    settings::PersistentSettings doc;
    doc.format_version = settings::kSettingsFormatVersion;
    doc.global = panel.global;
    doc.active_scene = std::string(scenes.active_scene().id());
    doc.scenes = scenes.snapshot_settings();
    return doc;
}

std::optional<SettingsStore> install_tuning_settings(const settings::TuningSettingsLoad& outcome,
                                                     ControlPanelState& panel, SceneManager& scenes) {
    std::optional<SettingsStore> store;
    // A loaded document is applied and also becomes last_saved, so a later poll writes only if the
    // live snapshot, clamped globals included, differs from the file's contents.
    if (const auto* loaded = std::get_if<settings::TuningSettingsLoaded>(&outcome)) {
        (void)apply_persistent_settings(loaded->settings, panel, scenes);
        diagnostics::logger("corvanite").info("Loaded tuning settings from {}", loaded->path.string());
        store = SettingsStore{loaded->path, loaded->settings, std::nullopt, {}};
    } else if (const auto* unreadable = std::get_if<settings::TuningSettingsUnreadable>(&outcome)) {
        // An unreadable file still yields a store at its path, with the current live state as the
        // baseline, so later changes are saved there.
        store = SettingsStore{unreadable->path, snapshot_persistent_settings(panel, scenes), std::nullopt, {}};
    }
    // The warning depends only on the outcome, whether or not a store was created.
    if (const auto warning = settings::tuning_settings_warning(outcome)) {
        panel.settings_warning = std::string(*warning);
    }
    // Without a store nothing persists, and the preset list is not read.
    panel.persistence_available = store.has_value();
    if (store) {
        refresh_preset_list(panel);
    }
    return store;
}

void persist_tuning_settings(TuningPersistence& persistence, bool force, Clock::time_point now,
                             ControlPanelState& panel, const SceneManager& scenes) {
    if (!persistence.store) {
        return;
    }
    SettingsStore& store = *persistence.store;
    // Unforced calls are rate-limited by next_tuning_poll; a forced call always proceeds and also
    // pushes the next poll back.
    if (!force && now < persistence.next_tuning_poll) {
        return;
    }
    persistence.next_tuning_poll = now + kTuningPollInterval;

    settings::PersistentSettings snapshot = snapshot_persistent_settings(panel, scenes);
    // Entries of scenes this build does not have survive every save.
    for (const auto& [id, value] : store.last_saved.scenes) {
        // try_emplace never overwrites, so a scene present in the live snapshot keeps its live
        // value and only ids missing from it are copied.
        snapshot.scenes.try_emplace(id, value);
    }
    // A return to the saved state drops any pending change, so a tweak reverted within the quiet
    // period is never written.
    if (snapshot == store.last_saved) {
        store.pending.reset();
        return;
    }
    if (force) {
        // A forced save writes the snapshot at once, skipping the quiet period; on failure pending
        // is left as it was.
        if (auto saved = persistence.save(store.path, snapshot); saved) {
            store.last_saved = std::move(snapshot);
            store.pending.reset();
            report_saved(store, panel);
        } else {
            report_failed(saved.error(), panel);
        }
        return;
    }
    // A new or different snapshot restarts the quiet period; only one that still matches pending
    // on a later poll can be written.
    if (!store.pending || !(*store.pending == snapshot)) {
        store.pending = std::move(snapshot);
        store.pending_since = now;
        return;
    }
    // A pending_since in the future (after a failure) counts as no time passed.
    if (now < store.pending_since || now - store.pending_since < kTuningQuietPeriod) {
        return;
    }
    if (auto saved = persistence.save(store.path, *store.pending); saved) {
        store.last_saved = std::move(*store.pending);
        store.pending.reset();
        report_saved(store, panel);
    } else {
        // Example: a failure at 10 s sets pending_since to 14.5 s, so the quiet-period check
        // passes once now reaches 15 s, 5 s after the failure.
        store.pending_since = now + kTuningRetryDelay - kTuningQuietPeriod;
        report_failed(saved.error(), panel);
    }
}

}  // namespace corvanite::app
