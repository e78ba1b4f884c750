#pragma once
// The control panel's settings requests, run on the main thread between frames: save or
// replace a preset, load one, delete one, or reset every control to its default. Each
// ends in a result line for the panel (`preset_status`) and a log line. Main thread only.

#include <optional>

#include "app/panel/control_panel_state.hpp"
#include "app/settings_application.hpp"

namespace corvanite {
class SceneManager;
}

namespace corvanite::app {

// Lists the presets into the panel (an empty list after a failure, logged at Warn) and
// forgets a selection that is no longer listed.
void refresh_preset_list(ControlPanelState& panel);

// Takes the pending request (leaving none) and runs it; nothing when none is pending.
// `store` is the settings store of the run (none: saving disabled), which a reset
// rewrites with the document of defaults.
void handle_settings_request(ControlPanelState& panel, SceneManager& scenes, std::optional<SettingsStore>& store);

}  // namespace corvanite::app
