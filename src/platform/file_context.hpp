#pragma once
// Context messages of the program's file operations: one outer message naming the
// operation and the path (or the two paths) it concerns, the underlying error kept as
// its cause. Two styles: the settings and preset operations begin with a lower-case
// verb and put each path between backquotes ("read preset `{}`"); the window-state,
// frame-capture and analyze operations begin with "failed to" and print paths bare.
// A message is built only when the operation has failed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace corvanite::platform {

// One row per file operation; `file_error_message` gives its text.
enum class FileErrorContext : std::uint8_t {
    ReadSettingsFile,                 // "read settings file `{}`"
    ParseSettingsFile,                // "parse settings file `{}`"
    SettingsPathWithoutParent,        // "settings path `{}` has no containing directory"
    CreateSettingsDirectory,          // "create settings directory `{}`"
    SerializeSettings,                // "serialize settings"
    CreateTemporarySettings,          // "create temporary settings `{}`"
    WriteTemporarySettings,           // "write temporary settings `{}`"
    FlushTemporarySettings,           // "flush temporary settings `{}`"
    ReplaceSettingsBackup,            // "replace settings backup `{}`"
    MovePreviousSettings,             // "move previous settings `{}` to `{}`" (primary, backup)
    ReplacePreservedCorruptSettings,  // "replace preserved corrupt settings `{}`"
    PreserveUnreadableSettings,       // "preserve unreadable settings `{}` as `{}`" (primary, copy)
    InstallTemporarySettings,         // "install temporary settings `{}` as `{}`" (temporary, primary)
    ReadPresetDirectory,              // "read preset directory `{}`"
    ReadPreset,                       // "read preset `{}`"
    ParsePreset,                      // "parse preset `{}`"
    CreatePresetDirectory,            // "create preset directory `{}`"
    SerializePreset,                  // "serialize preset"
    DeletePreset,                     // "delete preset `{}`"
    RemoveSettingsGeneration,         // "remove `{}`"
    CreateDirectory,                  // "create directory `{}`"
    CreateTemporaryFile,              // "create temporary file `{}`"
    WriteTemporaryFile,               // "write temporary file `{}`"
    FlushTemporaryFile,               // "flush temporary file `{}`"
    Install,                          // "install `{}`" (target)
    ReadWindowState,                  // "failed to read {}"
    ParseWindowState,                 // "failed to parse {}"
    UnusableWindowState,              // "saved dimensions in {} are not usable"
    CreateWindowStateDirectory,       // "failed to create window-state directory {}"
    EncodeWindowState,                // "failed to encode window state"
    WriteWindowState,                 // "failed to write {}" (the temporary file)
    PublishWindowState,               // "failed to publish window state {} from {}" (target, temporary)
    CreateFrameCaptureDirectory,      // "failed to create frame-capture directory {}"
    CreateCaptureDirectory,           // "failed to create capture directory {}"
    CreateTemporaryCapture,           // "failed to create temporary capture {}"
    PublishFrameCapture,              // "failed to publish frame capture {} from {}" (target, temporary)
    SaveFrameCapture,                 // "failed to save frame capture {}"
    OpenInput,                        // "failed to open {}"
    WriteOutput,                      // "failed to write {}"
    Count
};

// The message templates, in the order of the enum.
inline constexpr auto kFileErrorTemplates = std::to_array<std::string_view>({
    "read settings file `{}`",
    "parse settings file `{}`",
    "settings path `{}` has no containing directory",
    "create settings directory `{}`",
    "serialize settings",
    "create temporary settings `{}`",
    "write temporary settings `{}`",
    "flush temporary settings `{}`",
    "replace settings backup `{}`",
    "move previous settings `{}` to `{}`",
    "replace preserved corrupt settings `{}`",
    "preserve unreadable settings `{}` as `{}`",
    "install temporary settings `{}` as `{}`",
    "read preset directory `{}`",
    "read preset `{}`",
    "parse preset `{}`",
    "create preset directory `{}`",
    "serialize preset",
    "delete preset `{}`",
    "remove `{}`",
    "create directory `{}`",
    "create temporary file `{}`",
    "write temporary file `{}`",
    "flush temporary file `{}`",
    "install `{}`",
    "failed to read {}",
    "failed to parse {}",
    "saved dimensions in {} are not usable",
    "failed to create window-state directory {}",
    "failed to encode window state",
    "failed to write {}",
    "failed to publish window state {} from {}",
    "failed to create frame-capture directory {}",
    "failed to create capture directory {}",
    "failed to create temporary capture {}",
    "failed to publish frame capture {} from {}",
    "failed to save frame capture {}",
    "failed to open {}",
    "failed to write {}",
});
static_assert(kFileErrorTemplates.size() == static_cast<std::size_t>(FileErrorContext::Count));

// The path in its display form (invalid UTF-8 shown as U+FFFD).
std::string display_path(const std::filesystem::path& path);

// The operation's message with the paths filled in, in the order the row names them;
// a row without paths ignores them.
std::string file_error_message(FileErrorContext operation, const std::filesystem::path& first = {},
                               const std::filesystem::path& second = {});

// Wraps a failure with the operation's message; a success passes through.
template <typename T>
Result<T> with_file_context(Result<T> result, FileErrorContext operation, const std::filesystem::path& first = {},
                            const std::filesystem::path& second = {}) {
    if (!result) {
        result.error().context(file_error_message(operation, first, second));
    }
    return result;
}

// Passes an opened reader through; wraps a failure as "failed to open {path}".
template <typename Reader>
Result<Reader> file_context_open(Result<Reader> opened, const std::filesystem::path& path) {
    return with_file_context(std::move(opened), FileErrorContext::OpenInput, path);
}

// Passes success through; wraps a failed write (or a failure to create the file being
// written) as "failed to write {path}".
template <typename T>
Result<T> file_context_write(Result<T> written, const std::filesystem::path& path) {
    return with_file_context(std::move(written), FileErrorContext::WriteOutput, path);
}

}  // namespace corvanite::platform
