#pragma once
// The characters the GUI atlas draws: fixed ranges for the program's own texts, and the
// characters of the names shown at run time (devices, presets, paths), added when a name
// with a new character appears. The toolkit reads text as UTF-8 and keeps code points up to
// U+FFFF; beyond them it draws its replacement mark (U+FFFD, always in the atlas), as it
// does for a character that no font has.

#include <imgui.h>

#include <bitset>
#include <string_view>
#include <vector>

namespace corvanite {

class GuiGlyphs {
public:
    GuiGlyphs();

    // Notes the characters of `text`; true when one of them was not in the atlas's ranges
    // yet. Allocates only for a new character.
    bool note(std::string_view text);
    // Whether characters were noted since the last call to `take_ranges`.
    bool changed() const { return changed_; }
    // The ranges to build the atlas with (pairs of first and last code point, zero-terminated):
    // the fixed ones and every noted character. Clears `changed`.
    const std::vector<ImWchar>& take_ranges();
    // The characters noted beyond the fixed ranges, in the order they were first seen.
    const std::vector<ImWchar>& noted() const { return noted_; }

private:
    std::bitset<0x10000> known_;
    std::vector<ImWchar> noted_;
    std::vector<ImWchar> ranges_;
    bool changed_ = false;
};

// The fixed ranges (Latin-1, Greek, punctuation, super- and subscripts, arrows, operators
// and the replacement mark), zero-terminated.
const ImWchar* fixed_glyph_ranges();

}  // namespace corvanite
