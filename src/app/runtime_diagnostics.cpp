/*
 * Turns successive samples of cumulative analysis counters into per-second rates. Each update
 * compares against the previous sample held in RuntimeDiagnostics, then stores the new sample for
 * the next call. The first update after construction or reset only records the sample and yields
 * no interval rates. The publish rate is smoothed across calls; stage rows are rebuilt for each
 * interval of positive length and reused otherwise.
 */
#include "app/runtime_diagnostics.hpp"

#include <algorithm>
#include <cmath>

namespace corvanite::app {

namespace {

// A counter that went backwards gives zero growth instead of a wrapped huge number.
std::uint64_t growth(std::uint64_t now, std::uint64_t before) { return now > before ? now - before : 0; }

}  // namespace

AnalysisHealthSnapshot RuntimeDiagnostics::update(const AnalysisStatsSnapshot& s, double elapsed_s) {
    double t = elapsed_s;
    // A non-finite time reuses the previous one, so the interval is zero and no rates are
    // computed.
    if (!std::isfinite(t)) {
        t = has_previous ? previous_elapsed : 0.0;
    }
    t = std::max(t, 0.0);

    AnalysisHealthSnapshot out;
    // Both fields are set together at the end of every call, so this holds from the second update
    // on.
    if (has_previous && previous_stage_rows) {
        std::uint64_t fresh = 0;
        if (s.published_frames > previous.published_frames) {
            frame_seen = true;
            last_publish_elapsed = t;
            fresh = s.published_frames - previous.published_frames;
        }
        const double dt = t - previous_elapsed;
        if (dt > 0.0) {
            const double rate = static_cast<double>(fresh) / dt;
            if (publish_rate_started) {
                // alpha = 1 − e^(−2·dt), so equal time steps weigh the same at any sampling rate;
                // at dt 0.25 s alpha is about 0.39.
                const auto alpha = static_cast<float>(1.0 - std::exp(-2.0 * dt));
                publish_rate = alpha * static_cast<float>(rate) + (1.0f - alpha) * publish_rate;
            } else if (fresh > 0) {
                publish_rate = static_cast<float>(rate);
                publish_rate_started = true;
            }
            stage_rates.clear();
            for (const StageTimingRow& row : s.stage_rows) {
                std::uint64_t runs_before = 0, total_before = 0;
                // Matched by stage name; a stage absent from the previous sample is compared
                // against zero.
                for (const StageTimingRow& p : *previous_stage_rows) {
                    if (p.stage == row.stage) {
                        runs_before = p.runs;
                        total_before = p.total_ns;
                        break;
                    }
                }
                const std::uint64_t d = growth(row.runs, runs_before);
                // Stages that did not run in the interval are left out of the rows.
                if (d == 0) {
                    continue;
                }
                // Mean per run in milliseconds: 5 runs adding 10,000,000 ns give 2 ms.
                stage_rates.push_back(StageRateRow{
                    std::string(row.stage), d,
                    static_cast<float>(static_cast<double>(growth(row.total_ns, total_before)) / d / 1e6),
                    static_cast<float>(static_cast<double>(row.max_ns) / 1e6),
                    static_cast<float>(static_cast<double>(d) / dt)});
            }
            // Interval rates stay 0 in the returned snapshot whenever dt is not positive.
            out.overrun_rate = static_cast<float>(growth(s.overrun_samples, previous.overrun_samples) / dt);
            out.backlog_rate = static_cast<float>(growth(s.backlog_samples, previous.backlog_samples) / dt);
            out.skipped_rate = out.overrun_rate + out.backlog_rate;
            out.emitted_rate = static_cast<float>(growth(s.frames_emitted, previous.frames_emitted) / dt);
        }
    } else if (s.published_frames > 0) {
        frame_seen = true;
        last_publish_elapsed = t;
    }
    if (frame_seen) {
        // The time since the last update that saw the published count grow; it stays unset until a
        // frame has been seen.
        out.last_publish_age = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(std::max(t - last_publish_elapsed, 0.0)));
    }
    previous_stage_rows = s.stage_rows;
    previous = s;
    has_previous = true;
    previous_elapsed = t;

    out.stage_rates = stage_rates;
    out.published_frames = s.published_frames;
    out.overrun_samples = s.overrun_samples;
    out.backlog_samples = s.backlog_samples;
    out.skipped_samples = s.skipped_samples;
    out.frames_emitted = s.frames_emitted;
    out.publish_rate = publish_rate;
    return out;
}

}  // namespace corvanite::app
