#pragma once
// Per-user directories. The Windows variables LOCALAPPDATA, APPDATA and USERPROFILE
// are used first when set and non-empty; otherwise the XDG places stand in for them.
// An empty variable counts as absent, and XDG variables count only when they hold an
// absolute path, so a relative `Corvanite` folder in the working directory is never used.

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace corvanite::platform {

// The variable's value when it is set and not empty.
std::optional<std::string> env_nonempty(const char* name);

// `$LOCALAPPDATA/Corvanite`, else `$APPDATA/Corvanite`, else `$XDG_CONFIG_HOME/Corvanite`,
// else `$HOME/.config/Corvanite`. Error: "LOCALAPPDATA and APPDATA are unavailable".
// Computed afresh at every call; nothing is created.
Result<std::filesystem::path> config_directory();

// `$LOCALAPPDATA/Corvanite/logs`, else `$XDG_STATE_HOME/Corvanite/logs`, else
// `$HOME/.local/state/Corvanite/logs`; none when no base is available.
std::optional<std::filesystem::path> log_directory();

// `$USERPROFILE/Pictures/Corvanite`, else `$HOME/Pictures/Corvanite`; none when neither
// variable is available (callers then use the configuration directory's `captures`).
std::optional<std::filesystem::path> pictures_capture_directory();

}  // namespace corvanite::platform
