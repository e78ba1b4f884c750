#pragma once
// The analysis health rates: the analysis thread only counts; this turns two samples of
// its counters, at least 250 ms apart, into rates for the control panel. Main thread only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis_worker.hpp"
#include "app/frame_pacing.hpp"

namespace corvanite::app {

struct StageRateRow {
    std::string stage;
    std::uint64_t runs = 0;        // in the interval
    float mean_ms = 0.0f;          // per run in the interval
    float max_ms = 0.0f;           // of one run since the worker started
    float runs_per_second = 0.0f;  // in the interval
};

struct AnalysisHealthSnapshot {
    std::vector<StageRateRow> stage_rates;
    std::optional<std::chrono::nanoseconds> last_publish_age;
    std::uint64_t published_frames = 0;
    std::uint64_t overrun_samples = 0;
    std::uint64_t backlog_samples = 0;
    std::uint64_t skipped_samples = 0;
    std::uint64_t frames_emitted = 0;
    float publish_rate = 0.0f;  // smoothed, per second
    float overrun_rate = 0.0f;
    float backlog_rate = 0.0f;
    float skipped_rate = 0.0f;
    float emitted_rate = 0.0f;
};

struct RuntimeDiagnostics {
    bool has_previous = false;
    double previous_elapsed = 0.0;
    bool frame_seen = false;
    double last_publish_elapsed = 0.0;
    std::vector<StageRateRow> stage_rates;
    std::optional<std::vector<StageTimingRow>> previous_stage_rows;
    AnalysisStatsSnapshot previous;
    float publish_rate = 0.0f;
    bool publish_rate_started = false;

    void reset() { *this = RuntimeDiagnostics{}; }
    // `elapsed_s`: seconds since the analysis (re)start.
    AnalysisHealthSnapshot update(const AnalysisStatsSnapshot& snapshot, double elapsed_s);
};

// The analysis health as the Application keeps it: the rate state, the values the panel
// shows, the instant of the last analysis (re)start and when the next sample is due.
struct AnalysisHealth {
    RuntimeDiagnostics diagnostics;
    AnalysisHealthSnapshot shown;
    Clock::time_point started_at{};
    Clock::time_point next_stats_at{};
};

}  // namespace corvanite::app
