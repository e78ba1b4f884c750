#pragma once
// Showing a file in the desktop's file manager.

#include <filesystem>

namespace corvanite::platform {

// Starts `xdg-open` on the file's folder without waiting for it (the path is one argv
// element; no shell). A failure to start it is logged at Warn (target
// `corvanite::diagnostics`): "Could not open a file manager for {}: {}".
void reveal_log_in_file_manager(const std::filesystem::path& path);

}  // namespace corvanite::platform
