#pragma once
// The text of one log record, as written to the log file and to standard error:
// "[2026-12-14T17:15:49Z INFO  corvanite] message\n", the level padded to five
// characters, every line break inside the message followed by four blanks, every other
// control character in the message escaped (`escape_for_terminal`).

#include <chrono>
#include <string>
#include <string_view>

#include <spdlog/common.h>

namespace corvanite::diagnostics {

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE" (critical counts as ERROR).
std::string_view level_name(spdlog::level::level_enum level);

// UTC RFC 3339 with whole seconds and "Z".
std::string rfc3339_utc_seconds(std::chrono::system_clock::time_point time);

// One whole record ending in a line feed. With `colour` the level name carries ANSI
// colour codes.
std::string format_log_record(std::chrono::system_clock::time_point time, spdlog::level::level_enum level,
                              std::string_view target, std::string_view message, bool colour = false);

}  // namespace corvanite::diagnostics
