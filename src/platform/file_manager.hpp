#pragma once
// Showing a file in the desktop's file manager.

#include <filesystem>

#include "core/error.hpp"

namespace corvanite::platform {

// Starts `xdg-open` on the file's folder without waiting for it (the path is one argv
// element; no shell). An error, the system's reason, when it cannot be started.
Result<void> reveal_log_in_file_manager(const std::filesystem::path& path);

}  // namespace corvanite::platform
