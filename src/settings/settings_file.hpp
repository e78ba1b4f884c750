#pragma once
// The tuning settings file `settings.json` in the configuration directory, with its
// earlier readable generation `settings.json.bak` and the last primary that failed to
// read, `settings.json.corrupt`. Main thread only.

#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "settings/persistent_settings.hpp"

namespace corvanite::settings {

// The primary's path with ".bak" (or ".corrupt") after its extension: `settings.json`
// gives `settings.json.bak`; a path without an extension gets the extension "bak".
std::filesystem::path settings_backup_path(const std::filesystem::path& primary);
std::filesystem::path settings_corrupt_path(const std::filesystem::path& primary);

// Reads one file. Errors: "read settings file `{}`", "parse settings file `{}`" around
// the cause; a format above 1 fails with the version message alone, its cause
// `UnsupportedSettingsVersion`.
Result<PersistentSettings> load_settings_file(const std::filesystem::path& path);

// Saves the document as the primary P: the text goes to `.settings.json.{pid}.tmp` in
// P's folder and is flushed to the disk; then a readable P moves to the backup (a
// previous backup is deleted first) or an unreadable P to the corrupt copy (logged at
// Warn, target `corvanite::settings`: "Preserved unreadable tuning settings as {}"), and
// the temporary file is renamed to P. If that rename fails while P is gone, the file
// moved aside comes back. The temporary file stays after a failure (the next save
// reuses it). Errors: the contexts of the settings rows of platform/file_context.hpp.
Result<void> save_settings_file(const std::filesystem::path& primary, const PersistentSettings& settings);

// Outcomes of the start-up load.
struct TuningSettingsLoaded {
    PersistentSettings settings;
    std::filesystem::path path;  // the primary; saving goes there
};
struct TuningSettingsUnreadable {
    std::filesystem::path path;  // the primary; saving goes there
};
struct TuningSettingsNewer {};                 // saving disabled
struct TuningSettingsDirectoryUnavailable {};  // saving disabled
using TuningSettingsLoad = std::variant<TuningSettingsLoaded, TuningSettingsUnreadable, TuningSettingsNewer,
                                        TuningSettingsDirectoryUnavailable>;

// Loads `settings.json` of the configuration directory, falling back on the backup when
// the primary is missing or unreadable; no files at all count as loaded defaults. Only a
// name under which nothing exists is missing: a dangling link, a link loop or a folder
// that cannot be searched makes its file unreadable.
// Never changes a file. Logs each fallback and failure at Warn.
TuningSettingsLoad load_tuning_settings();

// The control panel's warning for an outcome (none when loaded).
std::optional<std::string_view> tuning_settings_warning(const TuningSettingsLoad& outcome);

}  // namespace corvanite::settings
