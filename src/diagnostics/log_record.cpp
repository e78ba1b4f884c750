/*
 * Builds the text of one log record: a bracketed header of UTC timestamp, level name padded to
 * five columns (optionally wrapped in ANSI colour codes) and target, then the escaped message with
 * continuation lines indented, ending in one line feed. format_log_record calls
 * rfc3339_utc_seconds and level_name for the header, and level_colour only when colour is set.
 */
#include "diagnostics/log_record.hpp"

#include <ctime>

#include <fmt/format.h>

#include "core/text_escape.hpp"

namespace corvanite::diagnostics {

std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace: return "TRACE";
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::info: return "INFO";
        case spdlog::level::warn: return "WARN";
        // Every level above warn, critical included, lands here and reads as ERROR.
        default: return "ERROR";
    }
}

std::string rfc3339_utc_seconds(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    // gmtime_r fills `utc` with the broken-down time in UTC rather than local time, so the "Z"
    // suffix holds.
    gmtime_r(&seconds, &utc);
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets; tm_mon 0 prints as "01".
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

namespace {

std::string_view level_colour(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace: return "\x1b[35m";
        case spdlog::level::debug: return "\x1b[34m";
        case spdlog::level::info: return "\x1b[32m";
        case spdlog::level::warn: return "\x1b[33m";
        default: return "\x1b[31m";
    }
}

}  // namespace

std::string format_log_record(std::chrono::system_clock::time_point time, spdlog::level::level_enum level,
                              std::string_view target, std::string_view message, bool colour) {
    std::string out;
    // The fixed part with colour is exactly 40 bytes: 20 for the timestamp, 5 for the level, 9 for
    // the two escape codes, and 6 for brackets, blanks and the line feed; escaped characters or
    // indented line breaks can still grow it.
    out.reserve(message.size() + target.size() + 40);
    out += '[';
    out += rfc3339_utc_seconds(time);
    out += ' ';
    // Padding is done before colouring so the escape codes do not count towards the five columns;
    // "WARN" becomes "WARN ".
    const std::string padded = fmt::format("{:<5}", level_name(level));
    if (colour) {
        out += level_colour(level);
        out += padded;
        out += "\x1b[0m";
    } else {
        out += padded;
    }
    out += ' ';
    out += target;
    out += "] ";
    // Texts from outside (file names, names read from files) may hold control
    // characters; none reaches the terminal or the log file raw.
    for (char c : escape_for_terminal(message)) {
        out += c;
        // Line breaks come through the escape, and each is followed by four blanks so continuation
        // lines sit indented under the record.
        if (c == '\n') {
            out += "    ";
        }
    }
    out += '\n';
    return out;
}

}  // namespace corvanite::diagnostics
