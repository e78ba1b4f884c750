#pragma once
// Texts from outside the program as the panel draws them. A preset name read from a file,
// a device label, a path or an error message may be of any length, but the toolkit draws
// every character of a wrapped text, seen or not, as four vertices into one list whose
// 16-bit indices end at 65,536: some 16,000 characters overflow it and abort the program.
// So such a text is drawn bounded: whole up to a count of characters that no real one
// comes near, else its first characters and "…". Only what is drawn is cut; the stored
// text (a preset's name, its file, the selection) stays whole.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace corvanite::app {

// Names: preset names (at most 64 characters when saved here), device labels, the GPU's
// name, file names.
inline constexpr std::size_t kShownNameChars = 256;
// Paths, and error, warning and status messages, which may hold names and paths.
inline constexpr std::size_t kShownMessageChars = 1024;

// The size in bytes of the first `max_chars` characters of `text` (all of it when it has
// no more). A character is one UTF-8 sequence, or one byte that begins none (which the
// toolkit draws as one replacement mark), so a cut never falls inside a sequence.
std::size_t utf8_prefix_size(std::string_view text, std::size_t max_chars);

// The characters of `text` drawn before the ellipsis (all of them when it needs none).
inline std::string_view shown_part(std::string_view text, std::size_t max_chars) {
    return text.substr(0, utf8_prefix_size(text, max_chars));
}

inline constexpr std::string_view kEllipsis = "\u2026";

// A text as drawn: the text itself when it has at most `max_chars` characters (no copy:
// the text must outlive this), else a copy of its first `max_chars` characters and "…".
class ShownText {
public:
    ShownText(std::string_view text, std::size_t max_chars);
    std::string_view view() const { return cut_.empty() ? whole_ : std::string_view(cut_); }
    operator std::string_view() const { return view(); }

private:
    std::string_view whole_;
    std::string cut_;  // empty unless the text is cut
};

// A text bounded for drawing inside a formatted one, as in
// fmt::format("Delete preset `{}`?", Shown{name}): formats as `ShownText` shows it.
struct Shown {
    std::string_view text;
    std::size_t max_chars = kShownNameChars;
};

}  // namespace corvanite::app

template <>
struct fmt::formatter<corvanite::app::Shown> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <typename FormatContext>
    auto format(const corvanite::app::Shown& shown, FormatContext& ctx) const {
        const std::string_view part = corvanite::app::shown_part(shown.text, shown.max_chars);
        auto out = std::copy(part.begin(), part.end(), ctx.out());
        if (part.size() < shown.text.size()) {
            out = std::copy(corvanite::app::kEllipsis.begin(), corvanite::app::kEllipsis.end(), out);
        }
        return out;
    }
};
