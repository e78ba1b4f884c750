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

// Names (devices, presets) are text, never part of a widget id: "Mix ## B" shows whole.
// A selectable row across the available width showing `name`, bounded to `kShownNameChars`
// characters (shown_text.hpp); its id is "##name" in the current id scope (push the row's
// index first). True when clicked.
bool name_selectable(std::string_view name, bool selected);
// Begins a combo box whose closed face shows `shown` as it is (the caller bounds a name in
// it); `id` is the widget's id ("##..."). True while the list is open: then end it with
// ImGui::EndCombo.
bool begin_name_combo(const char* id, std::string_view shown);

}  // namespace corvanite::app
