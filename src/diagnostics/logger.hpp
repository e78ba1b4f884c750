#pragma once
// Named loggers, one per target ("corvanite", "corvanite::audio", ...).
// Every logger writes to the program's shared sinks (standard error until the
// diagnostic log is set up, then also the rolling log file).

#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace corvanite::diagnostics {

// The logger for a target; made on first use, shared afterwards. Thread-safe.
spdlog::logger& logger(std::string_view target);

}  // namespace corvanite::diagnostics
