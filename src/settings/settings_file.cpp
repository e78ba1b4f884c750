/*
 * Loads and saves the tuning settings file together with two generations beside it: a "bak" copy
 * of the last file that still loaded and a "corrupt" copy of one that did not. At start-up,
 * load_tuning_settings finds the configuration folder and loads settings.json, falling back to the
 * backup. It sorts the outcome into loaded, unreadable, newer-format or no-folder cases, and
 * tuning_settings_warning maps each to its user message. Saving writes and flushes a temporary
 * file, rotates the current file to backup or corrupt depending on whether it still loads,
 * installs the temporary, then syncs the folder. Every failure carries a file context naming the
 * paths involved.
 */
#include "settings/settings_file.hpp"

#include <fmt/format.h>

#include "core/text_escape.hpp"
#include "diagnostics/logger.hpp"
#include "platform/dirs.hpp"
#include "platform/file_context.hpp"
#include "settings/atomic_write.hpp"
#include "settings/file_ops.hpp"
#include "settings/json_fields.hpp"

namespace corvanite::settings {

using platform::FileErrorContext;

namespace {

// The generation name goes after the existing extension, so "settings.json" becomes
// "settings.json.bak". A path without an extension, or with one that to_valid_utf8 would change,
// just gets the suffix, so "settings" becomes "settings.bak".
std::filesystem::path with_generation_extension(const std::filesystem::path& primary, std::string_view suffix) {
    const std::string extension = primary.extension().native();  // with its dot, or empty
    std::filesystem::path path = primary;
    if (extension.empty() || to_valid_utf8(extension) != extension) {
        path.replace_extension(std::string(suffix));
    } else {
        path.replace_extension(extension + "." + std::string(suffix));
    }
    return path;
}

std::string quoted(const std::filesystem::path& path) { return "`" + platform::display_path(path) + "`"; }

// Precondition: `result` holds an error. The context for the operation, with one or two paths, is
// added to it.
std::unexpected<Error> failure(Result<void>&& result, FileErrorContext operation, const std::filesystem::path& first,
                               const std::filesystem::path& second = {}) {
    return fail(std::move(result.error()).context(platform::file_error_message(operation, first, second)));
}

diagnostics::Logger& settings_log() { return diagnostics::logger("corvanite::settings"); }

// The start-up table: the document, or the error that ends in defaults.
Result<PersistentSettings> load_with_recovery(const std::filesystem::path& primary) {
    const std::filesystem::path backup = settings_backup_path(primary);
    // Only a file that does not exist is missing: one that cannot be checked (a dangling
    // link, a link loop, a folder that cannot be searched) is unreadable, so it is warned
    // about and preserved at the next save instead of being silently replaced.
    const bool primary_present = !path_absent(primary);
    const bool backup_present = !path_absent(backup);
    // When neither generation exists, this is a first run: defaults, with no warning.
    if (!primary_present && !backup_present) {
        return PersistentSettings{};
    }
    // With only the backup present, its result is returned either way. Only a successful recovery
    // is logged.
    if (!primary_present) {
        auto recovered = load_settings_file(backup);
        if (recovered) {
            settings_log().warn("Settings file {} was missing; recovered {}", quoted(primary), quoted(backup));
        }
        return recovered;
    }
    auto loaded = load_settings_file(primary);
    // The backup is not tried when the primary is from a newer format. An older backup therefore
    // never shadows a newer file, and the version error reaches load_tuning_settings.
    if (loaded || !backup_present || is_unsupported_settings_version(loaded.error())) {
        return loaded;
    }
    auto recovered = load_settings_file(backup);
    if (recovered) {
        settings_log().warn("Settings file {} was unreadable ({:#}); recovered {}", quoted(primary), loaded.error(),
                            quoted(backup));
        return recovered;
    }
    // A newer-format backup keeps the version error as its cause, so the caller reports a newer
    // format, not merely an unreadable one.
    if (is_unsupported_settings_version(recovered.error())) {
        return fail(std::move(recovered.error())
                        .context(fmt::format("primary settings {} were unreadable and the recovery generation is newer",
                                             quoted(primary))));
    }
    // Otherwise the primary's error stays the cause, and the backup's full chain goes only into
    // the context text.
    return fail(std::move(loaded.error())
                    .context(fmt::format("backup settings {} also failed: {:#}", quoted(backup), recovered.error())));
}

}  // namespace

std::filesystem::path settings_backup_path(const std::filesystem::path& primary) {
    return with_generation_extension(primary, "bak");
}

std::filesystem::path settings_corrupt_path(const std::filesystem::path& primary) {
    return with_generation_extension(primary, "corrupt");
}

// A newer format fails here with UnsupportedSettingsVersion as the cause and no path context
// added. Both load_with_recovery and the rotation in save_settings_file act on this result.
Result<PersistentSettings> load_settings_file(const std::filesystem::path& path) {
    auto text = with_file_context(read_text_file(path), FileErrorContext::ReadSettingsFile, path);
    if (!text) {
        return fail(std::move(text.error()));
    }
    auto settings = with_file_context(settings_from_text(*text), FileErrorContext::ParseSettingsFile, path);
    if (!settings) {
        return settings;
    }
    if (auto supported = check_settings_version(*settings); !supported) {
        return fail(std::move(supported.error()));
    }
    return settings;
}

Result<void> save_settings_file(const std::filesystem::path& primary, const PersistentSettings& settings) {
    const std::filesystem::path parent = primary.parent_path();
    // A bare file name has no folder to create or sync, so it is refused before anything is
    // written.
    if (parent.empty()) {
        return fail(platform::file_error_message(FileErrorContext::SettingsPathWithoutParent, primary));
    }
    if (auto created = create_directory_tree(parent); !created) {
        return failure(std::move(created), FileErrorContext::CreateSettingsDirectory, parent);
    }
    auto text = settings_to_text(settings);
    if (!text) {
        return fail(std::move(text.error()).context(platform::file_error_message(FileErrorContext::SerializeSettings)));
    }
    // The temporary is written and flushed in full before any existing generation is touched. A
    // failure up to this point leaves the existing files as they were.
    const std::filesystem::path temporary = process_temporary_path(parent, "settings.json");
    const FlushedWriteContexts contexts{FileErrorContext::CreateTemporarySettings,
                                        FileErrorContext::WriteTemporarySettings,
                                        FileErrorContext::FlushTemporarySettings};
    if (auto written = write_flushed_file(temporary, *text, contexts); !written) {
        return written;
    }

    // Rotate the generations; `restore` is what comes back if the last rename fails.
    const std::filesystem::path backup = settings_backup_path(primary);
    std::optional<std::filesystem::path> restore;
    // A primary that still loads becomes the backup, replacing an older one. One that fails to
    // load, for any reason including a newer format, is moved to corrupt and the backup is left
    // alone. `restore` is then the backup if one exists, else the corrupt copy.
    if (!path_absent(primary)) {
        if (load_settings_file(primary)) {
            if (!path_absent(backup)) {
                // The old backup is removed before the rename. If the removal fails, nothing has
                // been moved yet.
                if (auto removed = remove_file(backup); !removed) {
                    return failure(std::move(removed), FileErrorContext::ReplaceSettingsBackup, backup);
                }
            }
            if (auto moved = rename_path(primary, backup); !moved) {
                return failure(std::move(moved), FileErrorContext::MovePreviousSettings, primary, backup);
            }
            restore = backup;
        } else {
            const std::filesystem::path corrupt = settings_corrupt_path(primary);
            if (!path_absent(corrupt)) {
                if (auto removed = remove_file(corrupt); !removed) {
                    return failure(std::move(removed), FileErrorContext::ReplacePreservedCorruptSettings, corrupt);
                }
            }
            if (auto moved = rename_path(primary, corrupt); !moved) {
                return failure(std::move(moved), FileErrorContext::PreserveUnreadableSettings, primary, corrupt);
            }
            settings_log().warn("Preserved unreadable tuning settings as {}", platform::display_path(corrupt));
            restore = !path_absent(backup) ? backup : corrupt;
        }
    }

    // If installing fails and the primary is gone, the `restore` file is renamed back to it. That
    // rename's result is ignored, and the install error is returned.
    if (auto installed = install_file(temporary, primary); !installed) {
        if (path_absent(primary) && restore && !path_absent(*restore)) {
            (void)rename_path(*restore, primary);
        }
        return failure(std::move(installed), FileErrorContext::InstallTemporarySettings, temporary, primary);
    }
    // The folder is synced after the renames; its outcome does not change the result.
    sync_directory(parent);
    return {};
}

// Every failure ends in defaults with a warning logged. The returned case tells the caller which
// failure it was.
TuningSettingsLoad load_tuning_settings() {
    auto directory = platform::config_directory();
    if (!directory) {
        diagnostics::logger("corvanite").warn("Could not determine the tuning settings directory: {}; using defaults",
                                              directory.error());
        return TuningSettingsDirectoryUnavailable{};
    }
    const std::filesystem::path primary = *directory / "settings.json";
    auto loaded = load_with_recovery(primary);
    if (loaded) {
        return TuningSettingsLoaded{std::move(*loaded), primary};
    }
    diagnostics::logger("corvanite").warn("Could not load tuning settings from {}: {:#}; using defaults",
                                          platform::display_path(primary), loaded.error());
    // A newer format is reported as its own case, whose warning says saving is disabled; any other
    // load failure is reported as unreadable.
    if (is_unsupported_settings_version(loaded.error())) {
        return TuningSettingsNewer{};
    }
    return TuningSettingsUnreadable{primary};
}

// Loaded gives no warning; each other outcome gives one fixed sentence. std::visit needs an
// overload for every alternative, so a new outcome case will not compile until Warning handles it.
std::optional<std::string_view> tuning_settings_warning(const TuningSettingsLoad& outcome) {
    struct Warning {
        std::optional<std::string_view> operator()(const TuningSettingsLoaded&) const { return std::nullopt; }
        std::optional<std::string_view> operator()(const TuningSettingsUnreadable&) const {
            return "Saved tuning could not be loaded; defaults are active. New changes will save normally.";
        }
        std::optional<std::string_view> operator()(const TuningSettingsNewer&) const {
            return "Saved tuning is from a newer Corvanite; defaults are active and saving is disabled to protect it.";
        }
        std::optional<std::string_view> operator()(const TuningSettingsDirectoryUnavailable&) const {
            return "The settings directory is unavailable; defaults are active and tuning cannot be saved.";
        }
    };
    return std::visit(Warning{}, outcome);
}

}  // namespace corvanite::settings
