#pragma once
// Everything drawn over the visualisation with Dear ImGui in one GUI frame: the active
// scene's overlay hook, the red banner of a scene that stopped rendering, the renderer's
// status line (frame captures), the control panel and the keyboard help line. Keeps no
// state of its own; ImGui remembers panel sizes and open sections by their ids.

#include <filesystem>
#include <optional>
#include <string>

#include "app/panel/control_panel_state.hpp"
#include "graphics/frame_capture.hpp"
#include "graphics/gui/gui_fonts.hpp"
#include "app/runtime_diagnostics.hpp"
#include "app/scene_notice.hpp"

namespace corvanite {
class SceneManager;
}

namespace corvanite::app {

struct OverlayInputs {
    SceneManager& scenes;
    float smoothed_fps = 0.0f;
    const std::optional<SceneNotice>& scene_notice;
    const OverlayStatus* status = nullptr;  // the renderer's status message, or none
    bool gui_visible = true;
    ControlPanelState& panel;
    const AnalysisHealthSnapshot& health;
    GuiFonts fonts;
    const std::optional<std::filesystem::path>& log_path;  // the diagnostic log, none without one
};

inline constexpr const char* kShortcutHelp =
    "Tab controls  \u2022  F11 / Alt+Enter fullscreen  \u2022  F12 save PNG  \u2022  Esc leave fullscreen  \u2022  Q quit";

// "Scene \"{id}\" stopped rendering: {error}\nThe window is still responding -- press Tab
// and pick another scene. {Log file: path | No log file could be written for this run.}"
// (the error and the path bounded as messages, shown_text.hpp)
std::string scene_failure_text(const SceneNotice& notice, const std::optional<std::filesystem::path>& log_path);

// Builds the overlays and the panel for one GUI frame; sets the panel's covered width
// (0 while the panel is hidden).
void draw_overlays(OverlayInputs& in);

}  // namespace corvanite::app
