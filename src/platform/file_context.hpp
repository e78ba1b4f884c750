#pragma once
// Context messages of the file operations of the offline analysis: one outer message
// naming the operation and the path, the underlying error kept as its cause.

#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace corvanite::platform {

// The path in its display form, on one line: control characters escaped as in
// `escape_control_chars` (a line feed in a name shows as \n), invalid UTF-8 as U+FFFD.
std::string display_path(const std::filesystem::path& path);

// Passes an opened reader through; wraps a failure as "failed to open {path}".
template <typename Reader>
Result<Reader> file_context_open(Result<Reader> opened, const std::filesystem::path& path) {
    return with_context(std::move(opened), "failed to open " + display_path(path));
}

// Passes success through; wraps a failed write (or a failure to create the file being
// written) as "failed to write {path}".
template <typename T>
Result<T> file_context_write(Result<T> written, const std::filesystem::path& path) {
    return with_context(std::move(written), "failed to write " + display_path(path));
}

}  // namespace corvanite::platform
