/*
 * Advances a profile run by one redraw, using only ProfileRunState. It returns the phase the
 * redraw falls in, and logs once when measurement starts and once at completion.
 */
#include "app/profile_run.hpp"

#include "diagnostics/logger.hpp"

namespace corvanite::app {

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

ProfileStep account_profile_redraw(ProfileRunState& run, Clock::time_point now) {
    if (run.completed || !run.started_at) {
        return ProfileStep::Inactive;
    }
    // Clamped at zero, so a clock reading earlier than started_at counts as warm-up.
    const Clock::duration e = now > *run.started_at ? now - *run.started_at : Clock::duration::zero();
    // With 2 s warm-up and 10 s duration, redraws before 2 s warm up, those from 2 s to before 12
    // s are counted, and the first at 12 s or later completes.
    const auto warmup = std::chrono::duration_cast<Clock::duration>(run.warmup);
    const auto end = warmup + std::chrono::duration_cast<Clock::duration>(run.duration);
    auto& log = diagnostics::logger("corvanite");
    if (e >= end) {
        run.completed = true;
        double measured = 0.0;
        // Timed from the first counted redraw. If no redraw was counted, measured and the rate
        // both stay 0.
        if (run.measure_started_at && now > *run.measure_started_at) {
            measured = seconds(now - *run.measure_started_at);
        }
        const double rate = measured > 0.0 ? static_cast<double>(run.redraw_attempts) / measured : 0.0;
        log.info(
            "Profile run complete: scene={}, requested_physical={}x{}, measured_elapsed={:.3f} s, redraw_attempts={}, "
            "redraw_attempt_rate={:.3f}/s. Use PresentMon displayed-frame metrics for the 160 Hz pass/fail result.",
            run.scene, run.width, run.height, measured, run.redraw_attempts, rate);
        return ProfileStep::Completed;
    }
    if (e >= warmup) {
        // Saturates instead of wrapping to zero.
        if (run.redraw_attempts != UINT64_MAX) {
            ++run.redraw_attempts;
        }
        if (!run.measure_started_at) {
            run.measure_started_at = now;
            log.info("Profile measured interval started after {:.3f} s warmup", seconds(warmup));
        }
        return ProfileStep::Counted;
    }
    return ProfileStep::WarmingUp;
}

}  // namespace corvanite::app
