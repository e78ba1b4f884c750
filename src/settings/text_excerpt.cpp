#include "settings/text_excerpt.hpp"

#include <fmt/format.h>

namespace corvanite::settings {

std::string text_excerpt(std::string_view text) {
    if (text.size() <= kExcerptBytes) {
        return std::string(text);
    }
    std::size_t end = kExcerptBytes;
    // Back off over continuation bytes (at most three), so a character is not cut in two.
    for (int step = 0; step < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++step) {
        --end;
    }
    return fmt::format("{}... ({} bytes)", text.substr(0, end), text.size());
}

}  // namespace corvanite::settings
