#pragma once
// The "Presets" section of the control panel: pick, load or delete a saved preset, save
// the tuning under a name (or replace the preset of that name), and reset everything.
// It touches no file: it queues one settings request in the panel state, after a
// confirmation where the request would overwrite or destroy something; the shell runs it
// in the next redraw and the outcome appears as the section's last line.

#include <string>

#include "app/panel/control_panel_state.hpp"
#include "graphics/gui/gui_fonts.hpp"

namespace corvanite::app {

inline constexpr const char* kPresetsUnavailableNote =
    "Tuning is not being saved this run, so presets and reset are unavailable.";
inline constexpr const char* kResetEverythingHelp =
    "Return global tuning, every scene's controls, the active scene, and the listening calibration to their defaults, "
    "and discard everything the settings file holds, including tuning saved by builds with scenes this one does not "
    "have. Presets are kept, and window size and position are remembered separately and are not affected.";

// The question of a pending confirmation, with the preset's name as shown (shown_text.hpp).
std::string confirmation_question(const ControlPanelState& panel, const settings::SettingsRequest& request);

void presets_section(ControlPanelState& panel, const GuiFonts& fonts);

}  // namespace corvanite::app
