#pragma once
// The names of the GUI fonts beyond the default one: the renderer adds them to the atlas under
// these names (ImFontConfig::Name) and the panels find them by name (panel::find_font).

#include <string_view>

namespace corvanite::panel {

inline constexpr std::string_view kStrongFontName = "corvanite strong";
inline constexpr std::string_view kMonospaceFontName = "corvanite monospace";
inline constexpr std::string_view kSmallFontName = "corvanite small";

}  // namespace corvanite::panel
