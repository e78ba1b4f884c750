#pragma once
// Fonts of the system for the characters the embedded DejaVu fonts lack (CJK and others),
// found through fontconfig. Only scalable TrueType and OpenType faces that the atlas's own
// font reader can open are taken; colour (emoji) fonts are left out. Main thread only.

#include <imgui.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvanite {

// One face of a font file, with the file's bytes (the atlas reads them at every build).
struct FallbackFont {
    std::string file;
    int index = 0;  // the face within a collection
    std::vector<unsigned char> data;
};

// Whether face `index` of the TrueType or OpenType data has a glyph for `c` (false for data
// that is not such a font).
bool font_has_glyph(std::span<const unsigned char> data, int index, ImWchar c);

// Fonts that together draw as many of `wanted` as the installed fonts can, in fontconfig's
// order of preference, each adding characters the ones before it lack; at most `limit`.
// None when fontconfig has no configuration or no installed font has any of them.
std::vector<FallbackFont> find_fallback_fonts(std::span<const ImWchar> wanted, std::size_t limit);

}  // namespace corvanite
