#pragma once
// The "Audio" section of the control panel: the analysis gain, the listening calibration
// (declared level, "Apply estimate" and "Reset", the anchor, the calibration and input
// states, the model level), the source picker and the capture status. It only edits the
// panel state; the next redraw switches the capture, runs the calibration requests and
// hands the gain to the analysis.

#include <string>

#include "app/panel/control_panel_state.hpp"
#include "core/frame_text.hpp"
#include "graphics/gui/gui_fonts.hpp"

namespace corvanite::app {

inline constexpr const char* kDeclaredLevelHelp =
    "A rough level you assign to the current listening setup. Loopback audio contains no acoustic reference, so this "
    "is not a sound-level measurement. Nothing changes until you apply the estimate.";
inline constexpr const char* kApplyEstimateHelp =
    "Aligns the model's virtual SPL anchor to the fresh post-gain program-level estimate, then holds it. If the "
    "virtual anchor changes, analysis restarts. Chroma 2 Auto Exposure then rebuilds its ten-second history and "
    "resumes its smoothing.\n\nCorvanite invalidates this estimate after an analysis-gain or capture-device change. "
    "Changes outside the app, such as system volume or EQ, cannot be detected; reset, collect three fresh seconds, "
    "then reapply after those changes.";
inline constexpr const char* kResetCalibrationHelp =
    "Return to the deterministic default virtual anchor and discard the program-level history. Only newly captured "
    "audio can ready another estimate.";

// "Calibration: default", "Calibration: listener estimate" or "Calibration: stale (...)".
std::string_view calibration_text(CalibrationState state);
// The input line of the estimate ("Input: ...").
FrameText<> estimate_input_text(const ControlPanelState& panel);
// The closed text of the Source combo (the label bounded as a name, shown_text.hpp).
FrameText<> source_combo_text(const ControlPanelState& panel);

void audio_section(ControlPanelState& panel, const GuiFonts& fonts);

}  // namespace corvanite::app
