#pragma once
// The live analysis worker: a thread "corvanite-analysis" that follows the two channels
// of a CaptureRing from a stream position of its own, feeds the new samples to an
// AnalysisEngine, appends every emitted frame to its live ProductHistories and publishes
// a copy of the store after every frame, latest wins. When the capture delivers nothing
// it feeds silence in whole hops at about the real-time rate, measured by counting its
// 2 ms passes, not by a clock.
//
// The main thread starts a worker, writes its gain and enabled flag, takes the latest
// snapshot once per redraw and reads its counters; destroying the worker stops and joins
// the thread (the engine looks at `running` before every sample and stage, so the join
// waits at most for the stage in progress). The only lock is the publication mutex,
// held for a pointer copy or swap.

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/engine/analysis_request.hpp"
#include "analysis/engine/stage_stats.hpp"
#include "analysis/history/product_histories.hpp"
#include "audio/capture_ring.hpp"

namespace corvanite {

class AnalysisEngine;
struct AnalysisFrame;

// Gain and enabled flag: written by the main thread, read by the analysis thread once per pass.
struct AnalysisControl {
    AnalysisControl(float gain_value, bool enabled_value)
        : gain_bits(std::bit_cast<std::uint32_t>(gain_value)), enabled(enabled_value) {}
    float gain() const { return std::bit_cast<float>(gain_bits.load(std::memory_order_relaxed)); }
    void set_gain(float value) { gain_bits.store(std::bit_cast<std::uint32_t>(value), std::memory_order_relaxed); }

    std::atomic<std::uint32_t> gain_bits;  // the f32 analysis gain as its 32 bits
    std::atomic<bool> enabled;             // false: the thread pauses
};

// The analysis thread's counters; each is read on its own, not as a consistent set.
struct AnalysisStats {
    std::shared_ptr<StageStats> stage_stats = std::make_shared<StageStats>();
    std::atomic<std::uint64_t> paused_waits{0};      // 50 ms waits while disabled
    std::atomic<std::uint64_t> starved_waits{0};     // passes that found no new samples
    std::atomic<std::uint64_t> silence_samples{0};   // zeros fed in place of missing capture
    std::atomic<std::uint64_t> overrun_samples{0};   // positions the ring had overwritten (or alignment skipped)
    std::atomic<std::uint64_t> backlog_samples{0};   // dropped because more than 2048 were pending
    std::atomic<std::uint64_t> published_frames{0};  // snapshots published
};

// The latest published snapshot; nothing is queued.
class AnalysisSharedState {
public:
    explicit AnalysisSharedState(std::shared_ptr<const ProductHistories> initial) : latest_(std::move(initial)) {}
    // A new handle to the latest snapshot.
    std::shared_ptr<const ProductHistories> latest() const {
        const std::lock_guard lock(mutex_);
        return latest_;
    }
    // Puts `snapshot` in place; returns the previous handle so that it is released outside the lock.
    std::shared_ptr<const ProductHistories> replace(std::shared_ptr<const ProductHistories> snapshot) {
        const std::lock_guard lock(mutex_);
        latest_.swap(snapshot);
        return snapshot;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const ProductHistories> latest_;
};

struct StageTimingRow {
    std::string_view stage;  // the stage's name
    std::uint64_t runs = 0;
    std::uint64_t total_ns = 0;
    std::uint64_t max_ns = 0;
};

struct AnalysisStatsSnapshot {
    std::vector<StageTimingRow> stage_rows;
    std::uint64_t paused_waits = 0;
    std::uint64_t starved_waits = 0;
    std::uint64_t silence_samples = 0;
    std::uint64_t overrun_samples = 0;
    std::uint64_t backlog_samples = 0;
    std::uint64_t skipped_samples = 0;  // overrun + backlog, saturating
    std::uint64_t published_frames = 0;
    std::uint64_t frames_emitted = 0;
};

// The 21 rows in stage order.
std::vector<StageTimingRow> stage_timing_rows(const StageStats& stats);

// What the analysis thread owns.
struct AnalysisThreadArgs {
    std::vector<AnalysisRequest> requests;
    std::shared_ptr<audio::CaptureRing> ring;
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<AnalysisControl> control;
    std::shared_ptr<AnalysisStats> stats;
    std::shared_ptr<AnalysisSharedState> shared;
    std::uint64_t analysis_generation = 0;
    float sample_rate = 48000.0f;
    float full_scale_sine_spl = 96.0f;
    bool emit_cqt_during_warmup = false;
};

// How the thread waits; a test hands in its own.
using AnalysisSleep = std::function<void(std::chrono::milliseconds)>;

// The thread's engine, store and loop state, one pass at a time.
class AnalysisLoop {
public:
    static constexpr std::size_t kMaxBlock = 2048;
    static constexpr double kPassSeconds = 0.002;
    static constexpr double kStarvedBeforeSilence = 0.05;

    // Set-up: calibration (anchor checked, logged), engine, live store, start position.
    // Stops like the engine on a broken contract.
    AnalysisLoop(AnalysisThreadArgs args, AnalysisSleep sleep);
    ~AnalysisLoop();
    // One pass; false when the loop is to end (running cleared, or the engine stopped).
    bool pass();

    AnalysisThreadArgs args;
    AnalysisSleep sleep;
    std::unique_ptr<AnalysisEngine> engine;
    ProductHistories store;
    std::uint64_t position = 0;
    std::vector<float> left_block;
    std::vector<float> right_block;
    double silence_accumulator = 0.0;
    double starved_seconds = kPassSeconds;
    std::uint64_t silence_inserted = 0;
    bool qdft_reset_done = false;

private:
    void reset_silence();
    void publish(const AnalysisFrame& frame);
};

// The thread body: flush-to-zero, the loop until `running` is cleared, the stop line.
void analysis_thread_main(AnalysisThreadArgs args, AnalysisSleep sleep);

class AnalysisWorker {
public:
    // Starts the thread; until it publishes, `shared->latest()` is the default store for
    // the rate. Stops with "failed to spawn analysis thread" when the thread cannot start.
    static AnalysisWorker start(std::shared_ptr<audio::CaptureRing> ring, float sample_rate, float gain, bool enabled,
                                std::vector<AnalysisRequest> requests, bool emit_cqt_during_warmup,
                                float full_scale_sine_spl, AnalysisSleep sleep = {});

    AnalysisWorker(AnalysisWorker&&) noexcept = default;
    AnalysisWorker& operator=(AnalysisWorker&& other) noexcept;
    // Clears `running` and joins the thread.
    ~AnalysisWorker();

    AnalysisStatsSnapshot stats_snapshot() const;

    std::shared_ptr<AnalysisSharedState> shared;
    std::shared_ptr<AnalysisControl> control;
    std::shared_ptr<AnalysisStats> stats;
    std::shared_ptr<std::atomic<bool>> running;
    std::optional<std::thread> thread;
    std::uint64_t analysis_generation = 0;

private:
    AnalysisWorker() = default;
    void stop();
};

// The process-wide run counter: the first worker gets 1; the default store has 0.
std::uint64_t take_analysis_generation();

}  // namespace corvanite
