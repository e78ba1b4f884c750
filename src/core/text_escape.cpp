/*
 * Rewrites text as valid UTF-8: a shared walker decodes each sequence, puts the replacement
 * character in place of each byte that starts no valid sequence, hands single-byte characters to a
 * per-function callback and copies longer sequences whole. The four public functions differ only
 * in that callback and in whether C1 controls are escaped; append_control_escape supplies the
 * escapes they have in common.
 */
#include "core/text_escape.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace corvanite {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at `i`, or 0 when it is invalid.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t len = 0;
    std::uint32_t min_code = 0;
    std::uint32_t code = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        min_code = 0x80;
        code = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        min_code = 0x800;
        code = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        min_code = 0x10000;
        code = b0 & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid.
    if (i + len > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and UTF-16
    // surrogates.
    if (code < min_code || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return len;
}

bool is_c1_control(std::string_view sequence) {
    // U+0080 to U+009F are encoded as C2 followed by a byte from 80 to 9F.
    return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
           static_cast<unsigned char>(sequence[1]) < 0xA0;
}

// Walks valid UTF-8 sequences; `on_ascii` sees single bytes, longer sequences are copied
// (C1 controls escaped when `escape_c1`).
template <typename OnAscii>
std::string transform_utf8(std::string_view text, OnAscii on_ascii, bool escape_c1 = false) {
    std::string out;
    out.reserve(text.size() + 2);
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t len = utf8_sequence_length(text, i);
        if (len == 0) {
            out += kReplacement;
            // Only one byte is consumed, so a truncated three-byte sequence E2 82 at the end
            // yields two replacement characters.
            ++i;
        } else if (len == 1) {
            on_ascii(out, text[i]);
            ++i;
        } else if (escape_c1 && is_c1_control(text.substr(i, len))) {
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
            i += len;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}

bool append_control_escape(std::string& out, char c) {
    switch (c) {
        case '\n': out += "\\n"; return true;
        case '\r': out += "\\r"; return true;
        case '\t': out += "\\t"; return true;
        case '\0': out += "\\0"; return true;
        default: break;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
        out += fmt::format("\\u{{{:x}}}", u);
        return true;
    }
    return false;
}

}  // namespace

std::string quoted_literal(std::string_view text) {
    std::string body = transform_utf8(text, [](std::string& out, char c) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (!append_control_escape(out, c)) {
            out += c;
        }
    });
    return "\"" + body + "\"";
}

std::string escape_control_chars(std::string_view text) {
    return transform_utf8(text, [](std::string& out, char c) {
        if (!append_control_escape(out, c)) {
            out += c;
        }
    });
}

std::string escape_for_terminal(std::string_view text) {
    return transform_utf8(
        text,
        [](std::string& out, char c) {
            // The short-circuit keeps a line feed raw; append_control_escape would otherwise turn
            // it into \n.
            if (c == '\n' || !append_control_escape(out, c)) {
                out += c;
            }
        },
        true);
}

std::string to_valid_utf8(std::string_view text) {
    return transform_utf8(text, [](std::string& out, char c) { out += c; });
}

}  // namespace corvanite
