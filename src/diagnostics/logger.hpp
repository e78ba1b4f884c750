#pragma once
// Named loggers, one per target ("corvanite", "corvanite::audio", ...).
// Every logger writes through the program's one rolling log writer: standard error
// until the diagnostic log is set up, then also the log file (see init_logging.hpp).
// Levels follow the level filter (Warn and above by default, Info and above for the
// program's own targets, SPDLOG_LEVEL on top; a target also covers its `::` children).

#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

#include "diagnostics/level_filter.hpp"
#include "diagnostics/rolling_log.hpp"

namespace corvanite::diagnostics {

// The logger for a target; made on first use, shared afterwards. Thread-safe.
spdlog::logger& logger(std::string_view target);

// Hands every logger the writer and the filter (and the colour choice); loggers made
// later get them too. Called by init_logging; tests may call it to capture records.
void install_log_writer(RollingLog log, LevelFilter filter, bool colour);

}  // namespace corvanite::diagnostics
