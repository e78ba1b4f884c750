#pragma once
// Escaping of user-supplied text for messages and line-oriented files.

#include <string>
#include <string_view>

namespace corvanite {

// The text as a quoted string literal: in double quotes, with backslashes, double
// quotes and control characters escaped (\n, \r, \t, \0, others as \u{1b}), so empty,
// blank and odd values stay visible in messages. Invalid UTF-8 becomes U+FFFD.
std::string quoted_literal(std::string_view text);

// The text with control characters escaped as in `quoted_literal` but without quotes
// and leaving backslashes and double quotes alone: safe to put on one line of a
// line-oriented file (a line feed in a file name cannot start a new line).
// Invalid UTF-8 becomes U+FFFD.
std::string escape_control_chars(std::string_view text);

// The text as it may reach a terminal or a log file: every control character is
// escaped as in `escape_control_chars` except the line feed, which stays (records and
// reports are several lines long on purpose); the C1 controls U+0080 to U+009F, which
// some terminals obey, are escaped too (\u{9b}). Invalid UTF-8 becomes U+FFFD.
std::string escape_for_terminal(std::string_view text);

// The text as valid UTF-8: every invalid byte sequence becomes U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace corvanite
