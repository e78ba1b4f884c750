#pragma once
// The listener level estimate and the virtual-SPL anchor: per redraw the post-gain program
// level is measured from the waveform buffers and tracked; on request the anchor becomes
// the one at which that level reads as the declared listening level. A new anchor reaches
// the analysis only through a restart (the caller compares it with the running one).

#include <cstdint>
#include <span>

#include "analysis/listener_calibration.hpp"
#include "app/panel/control_panel_state.hpp"

namespace corvanite::app {

// The Application's part of the estimate: the level tracker, the analysis gain of the
// previous redraw and the anchor the running worker was started with.
struct ListenerEstimate {
    ProgramLevelTracker level_tracker;
    float analysis_gain_seen = 1.0f;
    float analysis_anchor = kDefaultCalibrationAnchor;
};

// Restarts the tracker and clears the panel's estimate, a pending apply request and the level.
void reset_listener_estimate(ProgramLevelTracker& tracker, ControlPanelState& panel);

// A stale reason (gain, device or stream) unless no calibration was applied; the anchor
// back to 96 dB SPL; the estimate reset.
void invalidate_calibration(ProgramLevelTracker& tracker, ControlPanelState& panel, CalibrationState reason);

// Once per redraw, before the capture supervision: a changed analysis gain (NaN counts as
// changed) is remembered and invalidates the calibration. Returns whether it changed.
bool check_analysis_gain(float& analysis_gain_seen, ProgramLevelTracker& tracker, ControlPanelState& panel);

// What the redraw measured: without a capture no level exists.
struct ProgramLevelInput {
    bool has_capture = false;
    std::uint64_t stream_position = 0;  // the smaller total of the two ring channels
    float sample_rate_hz = 0.0f;
    std::span<const float> left;   // newest samples times the gain
    std::span<const float> right;
    float dt = 0.0f;  // seconds of this frame
};

// (Σ left² + Σ right²) / (2n) over the first n = min length elements, in f32, left first.
float program_mean_square(std::span<const float> left, std::span<const float> right);

// Once per redraw, after the waveform copy: the reset request, the measurement, the apply
// request (with its log lines) and the program level shown in the panel. The caller then
// restarts the analysis when the panel's anchor differs from the one the worker runs with.
void update_listener_estimate(ProgramLevelTracker& tracker, ControlPanelState& panel, const ProgramLevelInput& input);

// Whether the anchor in force differs from the running one (NaN on either side counts).
bool anchor_differs(float calibration_anchor, float analysis_anchor);

}  // namespace corvanite::app
