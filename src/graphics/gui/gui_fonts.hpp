#pragma once
// The GUI fonts, embedded in the binary at build time from fonts-dejavu-core: DejaVu Sans
// (regular and small), DejaVu Sans Bold and DejaVu Sans Mono, with glyphs for Latin-1,
// Greek, General Punctuation (• – — … ’ ′), super- and subscripts, arrows and the
// mathematical operators the panel texts use.

struct ImFont;
struct ImFontAtlas;

namespace corvanite {

struct GuiFonts {
    ImFont* regular = nullptr;  // the default font
    ImFont* small = nullptr;    // small text
    ImFont* bold = nullptr;     // strong labels
    ImFont* mono = nullptr;     // monospace
};

inline constexpr float kGuiFontSize = 15.0f;
inline constexpr float kGuiSmallFontSize = 12.5f;
inline constexpr float kGuiMonoFontSize = 14.0f;

// Adds the four fonts to the atlas (the regular one first, so it is the default).
GuiFonts load_gui_fonts(ImFontAtlas& atlas);

}  // namespace corvanite
