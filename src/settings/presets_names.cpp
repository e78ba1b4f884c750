// Text rules of preset names: trimming, counting, lower-casing and file stems, on the
// Unicode tables of utf8proc.

#include <utf8proc.h>

#include <fmt/format.h>

#include "settings/file_ops.hpp"
#include "settings/presets.hpp"

namespace corvanite::settings {

namespace {

// This sentinel lies above the highest Unicode code point (U+10FFFF), so it never equals a decoded
// character. The helpers test for it before any table lookup.
constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
    char32_t code_point;  // kInvalid for a byte that starts no valid sequence
    std::size_t size;     // bytes taken (1 for an invalid byte)
};

// Precondition: at < text.size(). utf8proc_iterate returns the byte length of one valid sequence,
// or a non-positive error. Any failure becomes kInvalid with size 1, so scanning resumes at the
// next byte and always makes progress.
Decoded decode(std::string_view text, std::size_t at) {
    utf8proc_int32_t cp = 0;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at);
    const utf8proc_ssize_t n = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
    if (n <= 0) {
        return {kInvalid, 1};
    }
    return {static_cast<char32_t>(cp), static_cast<std::size_t>(n)};
}

// The code points of valid UTF-8 text (invalid bytes as kInvalid).
std::vector<Decoded> code_points(std::string_view text) {
    // One entry per character or invalid byte, with sizes adding up to text.size().
    // unicode_lowercase relies on this to recover the original byte behind an invalid entry.
    std::vector<Decoded> out;
    for (std::size_t at = 0; at < text.size();) {
        out.push_back(decode(text, at));
        at += out.back().size;
    }
    return out;
}

// Unicode White_Space: the separators Zs, Zl, Zp and the controls U+0009..U+000D, U+0085.
bool is_white_space(char32_t c) {
    if (c == kInvalid) {
        return false;
    }
    // The tab through carriage-return controls and NEL are White_Space but belong to category Cc,
    // so they are matched by value before the category test.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) {
        return true;
    }
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

// Cased means a letter of category Lu, Ll or Lt, or a character utf8proc_islower or
// utf8proc_isupper accepts. It is used only to decide the final form of capital sigma.
bool is_cased(char32_t c) {
    if (c == kInvalid) {
        return false;
    }
    const auto cp = static_cast<utf8proc_int32_t>(c);
    const auto category = utf8proc_category(cp);
    return category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL || category == UTF8PROC_CATEGORY_LT ||
           utf8proc_islower(cp) || utf8proc_isupper(cp);
}

// These are the characters skipped while looking for a capital sigma's cased neighbours: the
// values listed, plus marks, format characters, modifier letters and modifier symbols. An invalid
// byte is not ignorable, so it ends the search.
bool is_case_ignorable(char32_t c) {
    switch (c) {  // the word-break mid-letter and quote characters
        case U'\'': case U'.': case U':': case U'^': case U'`': case 0x00B7: case 0x0387: case 0x055F:
        case 0x05F4: case 0x2018: case 0x2019: case 0x2024: case 0x2027: case 0xFE13: case 0xFE52:
        case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A:
            return true;
        default: break;
    }
    if (c == kInvalid) {
        return false;
    }
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME || category == UTF8PROC_CATEGORY_CF ||
           category == UTF8PROC_CATEGORY_LM || category == UTF8PROC_CATEGORY_SK;
}

// Whether, skipping case-ignorable characters from `from` in steps of `step`, a cased
// character comes next.
bool cased_after_ignorables(const std::vector<Decoded>& cps, std::ptrdiff_t from, std::ptrdiff_t step) {
    // The search runs in either direction and stops at the first non-ignorable entry. Running off
    // either end means no cased neighbour. For example, after the Σ in "ΟΔΟΣ." the "." is skipped
    // and the end is reached, so the result is false.
    for (std::ptrdiff_t i = from; i >= 0 && i < static_cast<std::ptrdiff_t>(cps.size()); i += step) {
        if (!is_case_ignorable(cps[static_cast<std::size_t>(i)].code_point)) {
            return is_cased(cps[static_cast<std::size_t>(i)].code_point);
        }
    }
    return false;
}

// Only valid code points reach this function: decoded characters, their lower cases and the two
// sigma forms. Each needs at most the four bytes of buffer.
void append_utf8(std::string& out, char32_t c) {
    utf8proc_uint8_t buffer[4];
    const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// The ranges are C0 plus DEL, then C1. kInvalid lies outside both.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Decoded d = decode(text, begin);
        if (!is_white_space(d.code_point)) {
            break;
        }
        begin += d.size;
    }
    std::size_t end = begin;  // the end of the last character that is not white space
    for (std::size_t at = begin; at < text.size();) {
        const Decoded d = decode(text, at);
        at += d.size;
        if (!is_white_space(d.code_point)) {
            end = at;
        }
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// `at` tracks the byte offset of each decoded entry, so an invalid entry copies its single
// original byte unchanged. Output is reserved at the input size but may grow, since U+0130 becomes
// three bytes.
std::string unicode_lowercase(std::string_view text) {
    const std::vector<Decoded> cps = code_points(text);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i].code_point;
        if (c == kInvalid) {
            out.push_back(text[at]);
        } else if (c == 0x0130) {  // the one capital whose full lower case has two characters
            out += "i\u0307";
        } else if (c == 0x03A3) {
            const auto pos = static_cast<std::ptrdiff_t>(i);
            // Σ takes the final form only when a cased character comes before it and none after,
            // skipping ignorables both ways. "ΟΔΟΣ" ends in ς, while "ΣΑ" gives "σα" and a lone
            // "Σ" gives "σ".
            const bool word_final = cased_after_ignorables(cps, pos - 1, -1) && !cased_after_ignorables(cps, pos + 1, 1);
            append_utf8(out, word_final ? 0x03C2 : 0x03C3);
        } else {
            append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
        }
        at += cps[i].size;
    }
    return out;
}

// Checks run on the trimmed text in order: empty, then length, then control characters. Length
// counts decoded entries, an invalid byte counting as one. For example, 65 "é" are refused, while
// 64 pass although they take 128 bytes. Invalid bytes are not refused here.
Result<std::string> checked_preset_name(std::string_view typed) {
    const std::string_view name = trim_white_space(typed);
    if (name.empty()) {
        return fail("a preset needs a name");
    }
    const std::vector<Decoded> cps = code_points(name);
    if (cps.size() > kPresetNameMaxChars) {
        return fail(fmt::format("preset names are limited to {} characters", kPresetNameMaxChars));
    }
    for (const Decoded& d : cps) {
        if (d.code_point != kInvalid && is_control(d.code_point)) {
            return fail("preset names cannot contain control characters");
        }
    }
    return std::string(name);
}

// The stem is built byte by byte, so every byte of a non-ASCII character counts as "other". For
// example, "Café Ünter" becomes "caf-nter": the two bytes of "é", the space and "Ü" form one run
// and make one "-".
std::string preset_file_stem(std::string_view name) {
    std::string stem;
    for (const char byte : name) {
        const auto c = static_cast<unsigned char>(byte);
        if (c >= '0' && c <= '9') {
            stem.push_back(static_cast<char>(c));
        } else if (c >= 'A' && c <= 'Z') {
            stem.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (c >= 'a' && c <= 'z') {
            stem.push_back(static_cast<char>(c));
        } else if (stem.empty() || stem.back() != '-') {
            stem.push_back('-');  // every byte of another character: runs collapse to one "-"
        }
    }
    // A stem of dashes only, or an empty one, as from "!!!" or an empty name, gives "preset".
    // Otherwise leading and trailing dashes are cut.
    const auto first = stem.find_first_not_of('-');
    if (first == std::string::npos) {
        return std::string(kPresetFallbackName);
    }
    return stem.substr(first, stem.find_last_not_of('-') - first + 1);
}

// Only a path is chosen; nothing is created. For example, if "bass.json" and "bass-2.json" are
// present, the result is "bass-3.json".
std::filesystem::path free_preset_path(const std::filesystem::path& directory, std::string_view stem) {
    std::filesystem::path candidate = directory / fmt::format("{}.{}", stem, "json");
    for (std::uint64_t n = 2; path_present(candidate); ++n) {
        candidate = directory / fmt::format("{}-{}.{}", stem, n, "json");
    }
    return candidate;
}

// Only the last path component counts. "." and ".." are refused because their stems are not names,
// and a stem that is not valid UTF-8 also gives "preset".
std::string preset_stem_name(const std::filesystem::path& path) {
    const std::filesystem::path file = path.filename();
    const std::string stem = file.stem().string();
    if (stem.empty() || file == "." || file == "..") {
        return std::string(kPresetFallbackName);
    }
    for (const Decoded& d : code_points(stem)) {
        if (d.code_point == kInvalid) {
            return std::string(kPresetFallbackName);
        }
    }
    return stem;
}

}  // namespace corvanite::settings
