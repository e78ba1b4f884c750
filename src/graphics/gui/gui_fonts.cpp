#include "graphics/gui/gui_fonts.hpp"

#include <imgui.h>

#include <algorithm>
#include <string_view>

#include "scene/panel_fonts.hpp"

namespace corvanite {

namespace embedded {
extern const unsigned char dejavu_sans[];
extern const unsigned int dejavu_sans_size;
extern const unsigned char dejavu_sans_bold[];
extern const unsigned int dejavu_sans_bold_size;
extern const unsigned char dejavu_sans_mono[];
extern const unsigned int dejavu_sans_mono_size;
}  // namespace embedded

namespace {

// Pairs of first and last code points, zero-terminated; the atlas keeps the pointer.
constexpr ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF,  // Basic Latin and Latin-1 (×, ±, °, ², ...)
    0x0370, 0x03FF,  // Greek (σ, ...)
    0x2010, 0x205E,  // General Punctuation (– — ‘ ’ “ ” • … ′)
    0x2070, 0x209F,  // super- and subscripts (₁, ₂)
    0x2190, 0x21FF,  // arrows (→, ↔)
    0x2200, 0x22FF,  // mathematical operators (−, √, ≈, ≤, ...)
    0,
};

// `name` is how the panels find the font (panel::find_font).
ImFont* add(ImFontAtlas& atlas, const unsigned char* data, unsigned int size, float pixels, std::string_view name) {
    ImFontConfig config;
    const std::size_t length = std::min(name.size(), sizeof(config.Name) - 1);
    std::copy_n(name.data(), length, config.Name);
    config.Name[length] = '\0';
    config.FontDataOwnedByAtlas = false;  // the bytes live in the binary
    config.OversampleH = 2;
    config.OversampleV = 1;
    return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data), int(size), pixels, &config, kGlyphRanges);
}

}  // namespace

GuiFonts load_gui_fonts(ImFontAtlas& atlas) {
    GuiFonts fonts;
    fonts.regular = add(atlas, embedded::dejavu_sans, embedded::dejavu_sans_size, kGuiFontSize, "corvanite regular");
    fonts.small = add(atlas, embedded::dejavu_sans, embedded::dejavu_sans_size, kGuiSmallFontSize, panel::kSmallFontName);
    fonts.bold = add(atlas, embedded::dejavu_sans_bold, embedded::dejavu_sans_bold_size, kGuiFontSize, panel::kStrongFontName);
    fonts.mono = add(atlas, embedded::dejavu_sans_mono, embedded::dejavu_sans_mono_size, kGuiMonoFontSize, panel::kMonospaceFontName);
    return fonts;
}

}  // namespace corvanite
