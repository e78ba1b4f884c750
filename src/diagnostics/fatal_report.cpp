/*
 * Builds the text of a fatal report and shows it both on standard error and in a message box;
 * report_runtime_fatal logs the full chain and then, unless quiet, goes through those same two
 * steps.
 */
#include "diagnostics/fatal_report.hpp"

#include <unistd.h>

#include <string_view>

#include "diagnostics/init_logging.hpp"
#include "diagnostics/logger.hpp"
#include "platform/message_box.hpp"
#include "core/text_escape.hpp"
#include "core/version.hpp"
#include "core/write_fd.hpp"

namespace corvanite::diagnostics {

std::string fatal_report_text(const Error& error, const std::optional<std::filesystem::path>& log_path) {
    std::string text;
    const auto& messages = error.messages();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) {
            text += "  caused by: ";
        }
        text += escape_for_terminal(messages[i]);
        text += '\n';
    }
    // With messages ["open failed", "no such file"] and a log path, the text reads "open failed\n
    // caused by: no such file\n\n\nLog file:\n<path>\n\ncorvanite 0.1.0".
    text += '\n';
    if (log_path) {
        text += "\nLog file:\n";
        text += log_path->string();
    } else {
        text += "No log file could be written for this run.";
    }
    text += "\n\n";
    text += kProgramName;
    text += ' ';
    text += kProgramVersion;
    return text;
}

void show_fatal_error_dialog(const std::string& caption, const std::string& text) {
    std::string out = caption;
    out += "\n\n";
    out += text;
    out += '\n';
    write_fd_ignoring_errors(STDERR_FILENO, out);
    platform::show_error_message_box(caption, text);
}

void report_runtime_fatal(bool quiet, Error error) {
    // The alternate format puts the whole chain in the log on one line, and this happens even when
    // quiet.
    logger("corvanite").error("{:#}", error);
    if (!quiet) {
        show_fatal_error_dialog(kFatalCaption, fatal_report_text(error, diagnostic_log_path()));
    }
}

}  // namespace corvanite::diagnostics
