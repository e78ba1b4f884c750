#pragma once
// Text read from a file as a message quotes it: a file may hold a name or an id of any
// length, and a log record or a status line must stay short whatever the file holds.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvanite::settings {

inline constexpr std::size_t kExcerptBytes = 200;

// The text itself when it has at most `kExcerptBytes` bytes; otherwise its beginning, cut
// at a character boundary within that many bytes, then "... ({} bytes)" with the whole
// size.
std::string text_excerpt(std::string_view text);

}  // namespace corvanite::settings
