#pragma once
// Named loggers, one per target ("corvanite", "corvanite::audio", ...).
// Every logger writes through the program's one rolling log writer: standard error
// until the diagnostic log is set up, then also the log file (see init_logging.hpp).
// Levels follow the level filter (Warn and above by default, Info and above for the
// program's own targets, SPDLOG_LEVEL on top; a target also covers its `::` children).
//
// `Logger` is a thin front: its members check the level and format the message in
// logger.cpp, so a unit that logs needs only fmt's core header.

#include <string_view>

#include <fmt/core.h>

namespace spdlog {
class logger;
}

namespace corvanite::diagnostics {

class RollingLog;
struct LevelFilter;

// Record levels, in rising order of severity.
enum class LogLevel { trace, debug, info, warn, error, critical, off };

class Logger {
public:
    explicit Logger(spdlog::logger& backend) : backend_(&backend) {}

    bool should_log(LogLevel level) const;

    template <typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) {
        vlog(LogLevel::debug, format, fmt::make_format_args(args...));
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) {
        vlog(LogLevel::info, format, fmt::make_format_args(args...));
    }
    template <typename... Args>
    void warn(fmt::format_string<Args...> format, Args&&... args) {
        vlog(LogLevel::warn, format, fmt::make_format_args(args...));
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) {
        vlog(LogLevel::error, format, fmt::make_format_args(args...));
    }

    // Formats and writes one record if the level passes.
    void vlog(LogLevel level, fmt::string_view format, fmt::format_args args);

    // The logger behind this front (tests attach their own sinks to it).
    spdlog::logger& backend() const { return *backend_; }

private:
    spdlog::logger* backend_;
};

// The logger for a target; made on first use, shared afterwards. Thread-safe.
Logger& logger(std::string_view target);

// Hands every logger the writer and the filter (and the colour choice); loggers made
// later get them too. Called by init_logging; tests may call it to capture records.
void install_log_writer(RollingLog log, LevelFilter filter, bool colour);

}  // namespace corvanite::diagnostics
