#pragma once
// The control panel: a side panel on the left edge, drawn with Dear ImGui in every GUI
// frame while it is shown. Reads top to bottom as the panel looks; a widget changes the
// panel state or the scenes only through its return value.

#include <filesystem>
#include <optional>

#include "app/panel/control_panel_state.hpp"
#include "graphics/gui/gui_fonts.hpp"
#include "app/runtime_diagnostics.hpp"

namespace corvanite {
class SceneManager;
}

namespace corvanite::app {

inline constexpr float kPanelDefaultWidth = 280.0f;  // points
inline constexpr float kPanelMinWidth = 220.0f;
// Room kept beside each widget for its label, in multiples of the font size.
inline constexpr float kLabelRoomEm = 11.5f;

// Draws the panel between `top` and the bottom of the display and returns the width it
// covers in physical pixels (its width in points times the pixels per point).
float control_panel(SceneManager& scenes, ControlPanelState& panel, float smoothed_fps,
                    const AnalysisHealthSnapshot& health, const GuiFonts& fonts, float top,
                    const std::optional<std::filesystem::path>& log_path);

// The post-process section ("Post").
void post_process_section(ControlPanelState& panel, bool scene_uses_post_processing, const GuiFonts& fonts);

// The row of the log file: "Log" and the file's name; a click shows it in the file
// manager, the context menu copies the whole path.
void log_file_row(const std::filesystem::path& path, const GuiFonts& fonts);

}  // namespace corvanite::app
