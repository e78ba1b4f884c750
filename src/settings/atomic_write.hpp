#pragma once
// Writing a file so that it is either left as it was or replaced whole: the bytes go to
// a temporary file in the same folder, which is flushed to the disk and renamed over the
// target; the folder is flushed after the rename.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace corvanite::settings {

// The temporary file of a write of `file_name` into `directory` by this process:
// ".{file name}.{process id}.tmp". Two processes writing one target never share it.
std::filesystem::path process_temporary_path(const std::filesystem::path& directory, std::string_view file_name);

// Writes `bytes` to `path` through `process_temporary_path`, creating the containing
// directory with any missing ancestors. On success no temporary file is left; on failure
// the previous file at `path` is untouched and the temporary file is deleted.
// Errors: "path `{}` has no containing directory", "path `{}` has no file name" (nothing
// created), then "create directory `{}`", "create temporary file `{}`", "write temporary
// file `{}`", "flush temporary file `{}`", "install `{}`" (the target), each around the
// system's error.
Result<void> atomic_write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corvanite::settings
