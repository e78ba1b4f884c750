/*
 * Counts UTF-8 characters to find the byte size of a bounded prefix, and builds the cut copy that
 * ShownText holds when a text is longer than its bound.
 */
#include "app/panel/shown_text.hpp"

namespace corvanite::app {

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The bytes a lead byte announces (1 for ASCII and for a byte that begins no sequence).
std::size_t announced_size(char byte) {
    const auto b = static_cast<unsigned char>(byte);
    if (b >= 0xF0) {
        return 4;
    }
    if (b >= 0xE0) {
        return 3;
    }
    return b >= 0xC0 ? 2 : 1;
}

}  // namespace

std::size_t utf8_prefix_size(std::string_view text, std::size_t max_chars) {
    std::size_t at = 0;
    // The counter is the number of sequences already passed; at max_chars the bytes so far end the
    // prefix. For example, "éa" (bytes C3 A9 61) with max 1 gives 2.
    for (std::size_t chars = 0; at < text.size(); ++chars) {
        if (chars == max_chars) {
            return at;
        }
        // Clamped so a sequence cut short at the end of the text does not read past it.
        const std::size_t end = std::min(at + announced_size(text[at]), text.size());
        ++at;
        // Stops at the first byte that is not a continuation, so a lead byte followed by ASCII
        // counts as a one-byte character.
        while (at < end && is_continuation(text[at])) {
            ++at;
        }
    }
    return text.size();
}

ShownText::ShownText(std::string_view text, std::size_t max_chars) : whole_(text) {
    const std::string_view part = shown_part(text, max_chars);
    if (part.size() < text.size()) {
        cut_.reserve(part.size() + kEllipsis.size());
        cut_.append(part).append(kEllipsis);
    }
}

}  // namespace corvanite::app
