#pragma once
// The report a user sees for an error that ends the run: the error chain, a note on
// the diagnostic log and the program's name and version.

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace corvanite::diagnostics {

inline constexpr const char* kFatalCaption = "Corvanite";

// Outermost message first, each cause on its own line as "  caused by: {}" (control
// characters other than line feeds escaped, `escape_for_terminal`), an empty
// line, then "\nLog file:\n{path}" or "No log file could be written for this run.",
// then "\n\ncorvanite 0.1.0" (no line feed at the end).
std::string fatal_report_text(const Error& error, const std::optional<std::filesystem::path>& log_path);

// Writes the caption, an empty line, the text and a line feed to standard error, then
// shows the text in an error message box (which never blocks without a display).
void show_fatal_error_dialog(const std::string& caption, const std::string& text);

// For failures during the event loop: logs the chain at Error (target `corvanite`)
// and, unless `quiet` (profile-run), shows the report with the log path. Does not end
// the loop; the caller asks it to exit.
void report_runtime_fatal(bool quiet, Error error);

}  // namespace corvanite::diagnostics
