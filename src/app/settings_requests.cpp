/*
 * Runs the panel's single queued settings request and turns its Result into a status line and a
 * log entry. A reset applies a default document, asks the scenes to reset, selects a fixed scene,
 * flags recalibration and, when a store exists, rewrites the settings file and removes its backup
 * and corrupt generations. A preset save snapshots the live tuning, resolves the target file by a
 * case-insensitive name match and writes it atomically; a load applies a preset like the settings
 * file; a delete tolerates a file that is already gone. The preset list is refreshed after saves
 * and successful deletes.
 */
#include "app/settings_requests.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

// The settings documents handled here hold the scenes' controls as JSON values.
#include <nlohmann/json.hpp>

#include "app/scene_selection.hpp"
#include "diagnostics/logger.hpp"
#include "platform/file_context.hpp"
#include "scene/scene_manager.hpp"
#include "settings/atomic_write.hpp"
#include "settings/file_ops.hpp"
#include "settings/presets.hpp"
#include "settings/text_excerpt.hpp"

namespace corvanite::app {

namespace {

using platform::FileErrorContext;
using platform::with_file_context;
using settings::PresetDocument;
using settings::PresetEntry;
using settings::SettingsRequest;

// The scene made active by a reset, selected by id after the scenes have reset their controls.
constexpr std::string_view kResetActiveScene = "chroma_disk2";

// A superseded generation is gone after a reset; one that cannot be removed is only logged.
void remove_generation(const std::filesystem::path& path) {
    auto removed = settings::remove_file(path);
    // A file that is already absent counts as removed; only other failures are logged, with the
    // path as context.
    if (removed || settings::is_not_found(removed.error())) {
        return;
    }
    removed.error().context(platform::file_error_message(FileErrorContext::RemoveSettingsGeneration, path));
    diagnostics::logger("corvanite::settings").warn("Could not remove superseded settings generation: {:#}",
                                                     removed.error());
}

// The document of defaults: format 1, default globals, no active scene, no scene entries.
Result<void> rewrite_settings_with_defaults(SettingsStore& store) {
    // The baseline becomes the default document and pending is dropped, so later polls compare the
    // live state with the defaults just written.
    store.last_saved = settings::PersistentSettings{};
    store.pending.reset();
    auto text = settings::settings_to_text(store.last_saved);
    if (!text) {
        return fail(std::move(text.error()).context(platform::file_error_message(FileErrorContext::SerializeSettings)));
    }
    // The file is replaced first; the old generations are removed only after that write succeeds,
    // and a failed write returns without touching them.
    if (auto written = settings::atomic_write_file(store.path, *text); !written) {
        return written;
    }
    remove_generation(settings::settings_backup_path(store.path));
    remove_generation(settings::settings_corrupt_path(store.path));
    return {};
}

Result<std::string> reset_everything(ControlPanelState& panel, SceneManager& scenes,
                                     std::optional<SettingsStore>& store) {
    settings::PersistentSettings defaults;
    (void)apply_persistent_settings(defaults, panel, scenes);  // the globals only
    const std::vector<std::string> refused = scenes.reset_all_settings();
    select_scene(scenes, kResetActiveScene);
    // Set before the write, so calibration is reset even when saving the defaults fails.
    panel.reset_calibration_requested = true;
    // A default Result<void> is a success, so without a store the reset reports success.
    Result<void> written;
    if (store) {
        written = rewrite_settings_with_defaults(*store);
    }
    // Any save-failure warning is cleared whether or not the rewrite succeeded; a failure is
    // reported through the returned error instead.
    panel.settings_warning.reset();
    if (!written) {
        return fail(std::move(written.error()));
    }
    // Example: two refusing scenes with ids a and b give "Reset to defaults, except 2 scene(s)
    // that refused: a, b."
    if (!refused.empty()) {
        return fmt::format("Reset to defaults, except {} scene(s) that refused: {}.", refused.size(),
                           fmt::join(refused, ", "));
    }
    return std::string("Reset every control to its default.");
}

// The file a new or replacing save writes, and the document with what it keeps of the old one.
Result<std::filesystem::path> save_target(const std::filesystem::path& directory, PresetDocument& document,
                                          bool replace) {
    auto listed = settings::read_preset_directory(directory);
    if (!listed) {
        return fail(std::move(listed.error()));
    }
    // Names are compared ignoring case, so "Calm" and "calm" resolve to the same preset file.
    const PresetEntry* match = settings::find_preset_ignoring_case(*listed, document.name);
    if (match == nullptr) {
        // A new name gets a free path in the directory, built from the name's file stem.
        return settings::free_preset_path(directory, settings::preset_file_stem(document.name));
    }
    if (!replace) {
        return fail(fmt::format("a preset named `{}` already exists", settings::text_excerpt(match->name)));
    }
    // Controls of scenes this build does not have survive a replace.
    if (auto old = settings::read_preset_file(match->path)) {
        for (const auto& [id, controls] : old->settings.scenes) {
            document.settings.scenes.try_emplace(id, controls);
        }
    }
    // A replace reuses the existing file's path rather than a new one.
    return match->path;
}

Result<std::string> save_preset(ControlPanelState& panel, const SceneManager& scenes, const std::string& typed,
                                bool replace) {
    PresetDocument document{{}, snapshot_persistent_settings(panel, scenes)};
    auto directory = settings::preset_directory();
    if (!directory) {
        return fail(std::move(directory.error()));
    }
    auto name = settings::checked_preset_name(typed);
    if (!name) {
        return fail(std::move(name.error()));
    }
    document.name = std::move(*name);
    // The directory tree is created before save_target lists it.
    if (auto created = with_file_context(settings::create_directory_tree(*directory),
                                         FileErrorContext::CreatePresetDirectory, *directory);
        !created) {
        return fail(std::move(created.error()));
    }
    auto target = save_target(*directory, document, replace);
    if (!target) {
        return fail(std::move(target.error()));
    }
    auto text = settings::preset_to_text(document);
    if (!text) {
        return fail(std::move(text.error()));
    }
    if (auto written = settings::atomic_write_file(*target, *text); !written) {
        return fail(std::move(written.error()));
    }
    // On success the new file becomes the selection and the typed name is cleared; on any failure
    // both are left as they were.
    panel.selected_preset = *target;
    panel.preset_name.clear();
    return fmt::format("Saved preset `{}`.", document.name);
}

// Names and ids read from a preset file are quoted cut short (see text_excerpt.hpp).
Result<std::string> load_preset(ControlPanelState& panel, SceneManager& scenes, const std::filesystem::path& path) {
    // The name comes from the panel's cached entries before the file is read, so a load that fails
    // still has the listed name at hand.
    const std::string name = settings::text_excerpt(settings::find_preset(panel.preset_entries, path));
    auto document = settings::read_preset_file(path);
    if (!document) {
        return fail(std::move(document.error()));
    }
    // Entries this build cannot apply do not fail the load; they are listed, cut short, in the
    // status line.
    const std::vector<std::string> skipped = apply_persistent_settings(document->settings, panel, scenes);
    if (skipped.empty()) {
        return fmt::format("Loaded preset `{}`.", name);
    }
    return fmt::format("Loaded preset `{}`, except {} entry(s) this build cannot apply: {}.", name, skipped.size(),
                       settings::text_excerpt(fmt::format("{}", fmt::join(skipped, ", "))));
}

Result<std::string> delete_preset(ControlPanelState& panel, const std::filesystem::path& path) {
    const std::string name = settings::text_excerpt(settings::find_preset(panel.preset_entries, path));
    auto removed = settings::remove_file(path);
    // Not-found counts as success, so a preset removed outside the panel can still be cleared from
    // the list.
    const bool gone_before = !removed && settings::is_not_found(removed.error());
    if (!removed && !gone_before) {
        return fail(std::move(removed.error()).context(platform::file_error_message(FileErrorContext::DeletePreset, path)));
    }
    // The selection is dropped only when it is the deleted file.
    if (panel.selected_preset == path) {
        panel.selected_preset.reset();
    }
    // Reached only on success; a failed delete returns above without refreshing.
    refresh_preset_list(panel);
    return gone_before ? fmt::format("Preset `{}` was already gone.", name) : fmt::format("Deleted preset `{}`.", name);
}

}  // namespace

void refresh_preset_list(ControlPanelState& panel) {
    auto listed = settings::list_presets();
    // On a listing failure the panel shows no presets, and the check below then drops any
    // selection.
    if (!listed) {
        diagnostics::logger("corvanite").warn("Could not list tuning presets: {:#}", listed.error());
        listed = std::vector<PresetEntry>{};
    }
    if (panel.selected_preset) {
        const bool still_listed = std::any_of(listed->begin(), listed->end(),
                                              [&](const PresetEntry& e) { return e.path == *panel.selected_preset; });
        if (!still_listed) {
            panel.selected_preset.reset();
        }
    }
    panel.preset_entries = std::move(*listed);
}

void handle_settings_request(ControlPanelState& panel, SceneManager& scenes, std::optional<SettingsStore>& store) {
    if (!panel.pending_request) {
        return;
    }
    // The request is moved out and the slot cleared before it runs, so each request runs once even
    // when it fails.
    const SettingsRequest request = std::move(*panel.pending_request);
    panel.pending_request.reset();

    Result<std::string> outcome;
    switch (request.kind) {
        case SettingsRequest::Kind::Reset: outcome = reset_everything(panel, scenes, store); break;
        case SettingsRequest::Kind::SavePreset:
            outcome = save_preset(panel, scenes, request.name, request.replace);
            // Refreshed whatever the outcome, unlike a delete, which refreshes only after it
            // succeeds.
            refresh_preset_list(panel);
            break;
        case SettingsRequest::Kind::LoadPreset: outcome = load_preset(panel, scenes, request.path); break;
        case SettingsRequest::Kind::DeletePreset: outcome = delete_preset(panel, request.path); break;
    }
    auto& log = diagnostics::logger("corvanite");
    if (outcome) {
        log.info("{}", *outcome);
        // On success the status is the outcome text itself; on failure the panel shows only the
        // error's message, while the log gets the {:#} form.
        panel.preset_status = std::move(*outcome);
    } else {
        log.warn("Settings request failed: {:#}", outcome.error());
        panel.preset_status = fmt::format("Failed: {}", outcome.error().message());
    }
}

}  // namespace corvanite::app
