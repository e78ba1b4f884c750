#pragma once
// Setting up the diagnostic log: the first thing the program does.

#include <filesystem>
#include <optional>
#include <string>

namespace corvanite::diagnostics {

// Exactly one of `path` (the open log file) and `reason` (why there is none) is set.
struct LogFileStatus {
    std::optional<std::filesystem::path> path;
    std::optional<std::string> reason;
};

// Opens `corvanite.log` in the per-user log directory (platform::log_directory,
// created with its parents), configures the level filter from SPDLOG_LEVEL and the
// colour from NO_COLOR / CLICOLOR_FORCE, routes every logger to the rolling log and
// publishes the path as the diagnostic log path. Called once, before anything logs.
LogFileStatus init_logging();

// The log file's path set by init_logging; none when there is no log file or
// init_logging has not run. A reference, so a frame that shows it copies nothing.
const std::optional<std::filesystem::path>& diagnostic_log_path();

// Whether the colour-style variables force ANSI colour (CLICOLOR_FORCE set and not
// "0", NO_COLOR unset or empty).
bool colour_forced_by_environment();

}  // namespace corvanite::diagnostics
