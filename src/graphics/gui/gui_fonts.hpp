#pragma once
// The GUI fonts, embedded in the binary at build time from fonts-dejavu-core: DejaVu Sans
// (regular and small), DejaVu Sans Bold and DejaVu Sans Mono. Their glyphs: the fixed ranges
// of the program's own texts (gui_glyphs.hpp), plus the characters of the names shown at run
// time, added when a name with a new character appears (DejaVu covers Latin Extended,
// Cyrillic, Greek, Armenian, Hebrew and more). Characters DejaVu lacks (CJK and others) come
// from fonts of the system found through fontconfig, merged into each of the four; the bold
// and monospace fonts also take what only DejaVu Sans has. A character no font has shows
// as the replacement mark U+FFFD.

#include <bitset>
#include <string_view>
#include <vector>

#include "graphics/gui/fallback_fonts.hpp"
#include "graphics/gui/gui_glyphs.hpp"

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

// Adds the four fonts with the fixed ranges to the atlas (the regular one first, so it is
// the default).
GuiFonts load_gui_fonts(ImFontAtlas& atlas);

// The renderer's fonts, which grow with the names shown. Main thread only.
class GuiFontAtlas {
public:
    // Adds the four fonts to the empty atlas with the characters noted so far.
    GuiFonts load(ImFontAtlas& atlas);
    // Notes the characters of a text about to be shown; true when one is new. Allocates only
    // for a new character.
    bool note(std::string_view text) { return glyphs_.note(text); }
    // After new characters were noted: looks for system fonts for those DejaVu lacks, clears
    // the atlas and adds the fonts again with every noted character; `fonts` then points at the
    // new fonts. True when it rebuilt (the atlas's texture must then be made again); false and
    // nothing changed otherwise.
    bool refresh(ImFontAtlas& atlas, GuiFonts& fonts);
    // The system fonts in use, in the order they are merged.
    const std::vector<FallbackFont>& fallbacks() const { return fallbacks_; }

private:
    void find_fallbacks();

    GuiGlyphs glyphs_;
    std::vector<FallbackFont> fallbacks_;
    std::bitset<0x10000> looked_up_;  // characters fontconfig was already asked for
};

}  // namespace corvanite
