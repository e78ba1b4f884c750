/*
 * Keeps the panel's listener-level estimate and virtual-SPL calibration in step with the audio.
 * invalidate_calibration and check_analysis_gain drop the anchor and the estimate when the gain,
 * device or stream changes. update_listener_estimate feeds the mean square of the gained waveforms
 * into the ProgramLevelTracker, solves an anchor from the tracked RMS and the declared level,
 * applies it on request and derives the displayed program level.
 */
#include "app/listener_estimate.hpp"

#include <algorithm>
#include <cmath>

#include "diagnostics/logger.hpp"

namespace corvanite::app {

void reset_listener_estimate(ProgramLevelTracker& tracker, ControlPanelState& panel) {
    tracker = ProgramLevelTracker{};
    panel.estimate_input_state = ProgramLevelStatus::Empty;
    panel.estimate_settle_seconds = 0.0f;
    panel.estimate_result.reset();
    panel.estimate_usable = false;
    panel.apply_estimate_requested = false;
    panel.program_level.reset();
}

void invalidate_calibration(ProgramLevelTracker& tracker, ControlPanelState& panel, CalibrationState reason) {
    // A calibration still at Default stays Default, so a never-applied one is not marked stale;
    // the anchor is reset either way.
    if (panel.calibration_state != CalibrationState::Default) {
        panel.calibration_state = reason;
    }
    panel.calibration_anchor = kDefaultCalibrationAnchor;
    reset_listener_estimate(tracker, panel);
}

bool check_analysis_gain(float& analysis_gain_seen, ProgramLevelTracker& tracker, ControlPanelState& panel) {
    // `!=` is true for a NaN on either side.
    if (!(panel.global.audio_gain != analysis_gain_seen)) {
        return false;
    }
    // For example, with seen 1.0 and panel 2.0, seen becomes 2.0, the calibration is invalidated
    // and true is returned; the next redraw at 2.0 returns false. A NaN gain invalidates on every
    // redraw.
    analysis_gain_seen = panel.global.audio_gain;
    invalidate_calibration(tracker, panel, CalibrationState::StaleGainChanged);
    return true;
}

float program_mean_square(std::span<const float> left, std::span<const float> right) {
    // Elements past the shorter length are ignored; left {1, 0} and right {0, 0} give 1 / 4 =
    // 0.25. update_listener_estimate calls this only when n > 0.
    const std::size_t n = std::min(left.size(), right.size());
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        sum += left[i] * left[i];
    }
    for (std::size_t i = 0; i < n; ++i) {
        sum += right[i] * right[i];
    }
    return sum / (2.0f * static_cast<float>(n));
}

void update_listener_estimate(ProgramLevelTracker& tracker, ControlPanelState& panel, const ProgramLevelInput& input) {
    auto& log = diagnostics::logger("corvanite");
    // The reset request runs first, so this redraw's level already uses the default anchor.
    if (panel.reset_calibration_requested) {
        panel.reset_calibration_requested = false;
        panel.calibration_anchor = kDefaultCalibrationAnchor;
        panel.calibration_state = CalibrationState::Default;
        reset_listener_estimate(tracker, panel);
    }

    std::optional<float> rms;
    // Without a capture no RMS exists, so the result, the usability and the level below all clear.
    if (!input.has_capture) {
        tracker = ProgramLevelTracker{};
        panel.estimate_input_state = ProgramLevelStatus::Empty;
        panel.estimate_settle_seconds = 0.0f;
    } else {
        const std::size_t n = std::min(input.left.size(), input.right.size());
        std::optional<float> mean_square;
        if (n > 0) {
            mean_square = program_mean_square(input.left, input.right);
        }
        const ProgramLevelEstimate est =
            tracker.update(mean_square, input.stream_position, input.sample_rate_hz, input.dt);
        panel.estimate_input_state = est.status;
        panel.estimate_settle_seconds = est.usable_seconds;
        rms = est.rms;
    }

    std::optional<EstimateResult> solved;
    if (rms) {
        solved = VirtualSplAnchor::from_program_level(*rms, panel.global.declared_listening_level_db_spl);
    }
    panel.estimate_result = solved;
    panel.estimate_usable =
        solved && solved->has_value() && panel.estimate_input_state == ProgramLevelStatus::Ready;

    if (panel.apply_estimate_requested) {
        panel.apply_estimate_requested = false;
        // The request is consumed in every branch. A solve error is logged as rejected, a missing
        // or not-Ready estimate is only warned about, and only a Ready, solved estimate replaces
        // the anchor and marks it Applied.
        if (solved && !solved->has_value()) {
            log.warn("Listener estimate rejected: {}", solved->error().message());
        } else if (!solved || panel.estimate_input_state != ProgramLevelStatus::Ready) {
            log.warn("Listener estimate ignored until fresh usable program audio is ready");
        } else {
            const float old_anchor = panel.calibration_anchor;
            const float new_anchor = (*solved)->full_scale_sine_spl;
            log.info(
                "Listener-estimated virtual-SPL alignment: post-gain program RMS {:.5f}, declared nominal level {:.1f} dB "
                "SPL; virtual anchor {:.1f} -> {:.1f} dB",
                *rms, panel.global.declared_listening_level_db_spl, old_anchor, new_anchor);
            panel.calibration_anchor = new_anchor;
            panel.calibration_state = CalibrationState::Applied;
        }
    }

    if (rms) {
        // A sine of peak 1 has RMS 0.7071, which is −3.0103 dB; the offset cancels this, so such a
        // sine reads exactly the anchor. RMS 0.1 with anchor 96 gives −20 + 96 + 3.01 ≈ 79.0. The
        // 1e-12 floor keeps silence finite, and the clamp pins it at −20.
        const float level = 20.0f * std::log10(std::max(*rms, 1e-12f)) + panel.calibration_anchor + 3.0103f;
        panel.program_level = std::clamp(level, -20.0f, 120.0f);
    } else {
        panel.program_level.reset();
    }
}

bool anchor_differs(float calibration_anchor, float analysis_anchor) { return calibration_anchor != analysis_anchor; }

}  // namespace corvanite::app
