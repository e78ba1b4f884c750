#pragma once
// Text rows of the control panel in its three styles: monospace (padded columns line
// up), small wrapped text and strong (bold) labels. A missing font falls back to the
// current one, as in a GUI context without the panel's fonts (tests).

#include <string_view>

#include "graphics/gui/gui_fonts.hpp"

namespace corvanite::app {

void mono_text(const GuiFonts& fonts, std::string_view text);
void small_text(const GuiFonts& fonts, std::string_view text);
void strong_text(const GuiFonts& fonts, std::string_view text);

// The hover text of the last item; shown also while the item is disabled.
void item_hover_text(std::string_view text);

}  // namespace corvanite::app
