#pragma once
// Refusing output paths that cannot take a result or would overwrite the input or
// another output, before any work is done.

#include <filesystem>
#include <vector>

#include "core/error.hpp"

namespace corvanite::analyze {

// Whether two paths name the same file: the same existing file (hard links included)
// or the same location once symbolic links and "." / ".." are resolved.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Errors, in this order for each output: "an output path is empty; give each output a
// file name", the refusal of a link that another user planted in a shared sticky folder,
// at the path's end or at any folder of it (see `resolve_output_target`), "the output
// path {} is a directory; give a file name" (an existing directory, also through a
// symbolic link, or a path ending in a separator, "." or ".."), "the output path {} is
// not a regular file (a device, pipe or socket); give a file name", "the output path {}
// is the input file; choose another output path" and "the output paths {} and {} name
// the same file; give each output its own path".
Result<void> check_output_paths(const std::filesystem::path& input, const std::vector<std::filesystem::path>& outputs);

}  // namespace corvanite::analyze
