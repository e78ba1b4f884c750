/*
 * Runs live analysis on its own thread: AnalysisWorker::start builds the shared snapshot slot,
 * control, counters and running flag, and hands shared pointers to them to a thread that builds an
 * AnalysisLoop and calls pass until it returns false. Each pass reads both capture channels from
 * the loop's own position, aligns and caps them, feeds them (or inserted silence) to the engine
 * and publishes a new snapshot per emitted frame. Stopping clears `running`, which both the loop
 * and the engine watch, and then joins.
 */
#include "analysis/analysis_worker.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "analysis/engine/engine.hpp"
#include "core/contract.hpp"
#include "core/fp_env.hpp"
#include "core/numeric.hpp"
#include "diagnostics/logger.hpp"

namespace corvanite {

namespace {

constexpr const char* kAnalysisThreadOsName = "corvanite-analy";  // "corvanite-analysis", cut to 15
// The engine's hop; inserted silence is always a whole number of hops, so the engine gets complete
// hops of zeros.
constexpr std::uint64_t kHop = 512;

diagnostics::Logger& analysis_log() { return diagnostics::logger("corvanite::analysis"); }

std::atomic<std::uint64_t> next_analysis_generation{1};

// The calibration of a live run: the anchor when it validates, else the default 96.
PsychoacousticCalibration live_calibration(float anchor) {
    // The clamp range is fixed and only the anchor varies; validate yields a description of the
    // problem, or nothing when the calibration is usable.
    PsychoacousticCalibration calibration{kSplClampMinDb, kSplClampMaxDb, anchor};
    if (const auto problem = calibration.validate()) {
        analysis_log().error("Invalid realtime virtual-SPL anchor {} ({}); using the deterministic default", anchor,
                             *problem);
        calibration.full_scale_sine_spl = 96.0f;
    } else if (anchor != 96.0f) {
        analysis_log().info("Analysis using custom virtual-SPL anchor: {:.1f} dB SPL at full-scale sine", anchor);
    }
    return calibration;
}

}  // namespace

// fetch_add returns the value before the increment, so the first run gets 1 and every later call a
// distinct, larger number.
std::uint64_t take_analysis_generation() { return next_analysis_generation.fetch_add(1); }

std::vector<StageTimingRow> stage_timing_rows(const StageStats& stats) {
    std::vector<StageTimingRow> rows;
    rows.reserve(kAnalysisStageCount);
    for (std::size_t s = 0; s < kAnalysisStageCount; ++s) {
        const auto stage = static_cast<AnalysisStage>(s);
        rows.push_back({stage_name(stage), stats.runs(stage), stats.total_ns(stage), stats.max_ns(stage)});
    }
    return rows;
}

AnalysisLoop::AnalysisLoop(AnalysisThreadArgs thread_args, AnalysisSleep sleep_fn)
    : args(std::move(thread_args)), sleep(std::move(sleep_fn)) {
    analysis_log().info("Starting fixed-hop analysis thread (sample_rate={:.0f} Hz, hop={})", args.sample_rate, kHop);
    AnalysisConfig config;
    config.calibration = live_calibration(args.full_scale_sine_spl);
    config.presentation = Presentation::StereoEarSignals;
    config.emit_cqt_during_warmup = args.emit_cqt_during_warmup;
    config.sound_field = SoundField::Free;
    engine = std::make_unique<AnalysisEngine>(args.sample_rate, kHop, args.requests, config, args.stats->stage_stats);
    store = ProductHistories::for_requests(args.sample_rate, args.requests, args.analysis_generation,
                                           static_cast<std::uint8_t>(Presentation::StereoEarSignals));
    // Starts at most kMaxBlock samples behind the channel with fewer samples, so the first pass
    // takes no more than one capped block: totals 10000 and 9990 start at 7942, and below 2048 it
    // starts at 0.
    const std::uint64_t newest = std::min(args.ring->left.total(), args.ring->right.total());
    position = newest < kMaxBlock ? 0 : newest - kMaxBlock;
    reset_silence();
    // starved_seconds starts one pass in, as after a pause, so silence begins after the same count
    // of empty passes.
    starved_seconds = kPassSeconds;
}

AnalysisLoop::~AnalysisLoop() = default;

void AnalysisLoop::reset_silence() {
    silence_accumulator = 0.0;
    silence_inserted = 0;
    qdft_reset_done = false;
}

bool AnalysisLoop::pass() {
    if (!args.running->load(std::memory_order_acquire)) {
        return false;
    }
    AnalysisStats& stats = *args.stats;

    // While disabled the position stays put, so after re-enabling, any gap before the ring's first
    // returned sample is counted as overrun below.
    if (!args.control->enabled.load(std::memory_order_relaxed)) {
        stats.paused_waits.fetch_add(1, std::memory_order_relaxed);
        sleep(std::chrono::milliseconds(50));
        reset_silence();
        starved_seconds = kPassSeconds;
        return true;
    }

    const audio::ReadSince l = args.ring->left.read_since(position, left_block);
    const audio::ReadSince r = args.ring->right.read_since(position, right_block);

    // Align: only the positions both channels have are analysed now.
    const std::uint64_t common_start = std::max(l.start, r.start);
    left_block.erase(left_block.begin(),
                     left_block.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(common_start - l.start, left_block.size())));
    right_block.erase(right_block.begin(),
                      right_block.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(common_start - r.start, right_block.size())));
    // The next read begins after what both channels hold, never before the aligned start; the
    // longer block is cut to the shorter so the pair stays sample-aligned.
    const std::uint64_t next_position = std::max(std::min(l.total, r.total), common_start);
    std::size_t n = std::min(left_block.size(), right_block.size());
    left_block.resize(n);
    right_block.resize(n);

    // Positions skipped by the ring or by alignment count once, as the gap from where this pass
    // meant to start.
    if (common_start > position) {
        stats.overrun_samples.fetch_add(common_start - position, std::memory_order_relaxed);
    }
    // Only the newest kMaxBlock samples are analysed: 5000 pending drop the oldest 2952.
    if (n > kMaxBlock) {
        const std::size_t dropped = n - kMaxBlock;
        left_block.erase(left_block.begin(), left_block.begin() + static_cast<std::ptrdiff_t>(dropped));
        right_block.erase(right_block.begin(), right_block.begin() + static_cast<std::ptrdiff_t>(dropped));
        stats.backlog_samples.fetch_add(dropped, std::memory_order_relaxed);
        n = kMaxBlock;
    }

    if (n > 0) {
        reset_silence();
        starved_seconds = 0.0;
    } else {
        // Empty pass: wait 2 ms and skip ahead; until about 50 ms of counted passes have gone by,
        // nothing is fed.
        stats.starved_waits.fetch_add(1, std::memory_order_relaxed);
        sleep(std::chrono::milliseconds(2));
        position = next_position;
        if (starved_seconds < kStarvedBeforeSilence) {
            starved_seconds += kPassSeconds;
            return true;
        }
        // Each counted pass owes 2 ms of samples (96 at 48 kHz); only whole hops are fed and the
        // remainder carries, so the sixth pass owes 576, feeds 512 and keeps 64.
        silence_accumulator += kPassSeconds * static_cast<double>(args.sample_rate);
        const std::uint64_t owed = saturating_cast<std::uint64_t>(silence_accumulator);
        const std::uint64_t k = owed - owed % kHop;
        if (k == 0) {
            starved_seconds += kPassSeconds;
            return true;
        }
        left_block.assign(k, 0.0f);
        right_block.assign(k, 0.0f);
        silence_accumulator -= static_cast<double>(k);
        stats.silence_samples.fetch_add(k, std::memory_order_relaxed);
        silence_inserted = saturating_add(silence_inserted, k);
        // After a long silence the constant-Q transforms restart, so that the silence does
        // not keep ringing in their slow bins.
        const std::optional<std::uint64_t> latency = engine->cqt_latency();
        // Restarts once per silence run, after the inserted zeros reach the CQT latency plus a
        // hop; an engine that reports no latency never restarts.
        if (!qdft_reset_done && latency && silence_inserted >= saturating_add(*latency, kHop)) {
            engine->restart_cqt();
            qdft_reset_done = true;
        }
    }

    // The engine gets the running flag and may stop inside this block; a stop or a cleared flag
    // ends the loop without publishing or moving the position.
    ProcessOutput output = engine->process(left_block, right_block, args.control->gain(), *args.running);
    if (output.stopped || !args.running->load(std::memory_order_acquire)) {
        return false;
    }
    for (const AnalysisFrame& frame : output.frames) {
        publish(frame);
    }
    if (output.frames.empty()) {
        sleep(std::chrono::milliseconds(2));
    }
    position = next_position;
    // After real input, where the count was zeroed, this makes it one pass, matching the start
    // after a pause; during silence it keeps growing.
    starved_seconds += kPassSeconds;
    return true;
}

void AnalysisLoop::publish(const AnalysisFrame& frame) {
    auto snapshot = std::make_shared<const ProductHistories>(store.push_frame(frame));
    // The previous snapshot is released after the lock, when the returned handle goes.
    auto previous = args.shared->replace(std::move(snapshot));
    args.stats->published_frames.fetch_add(1, std::memory_order_relaxed);
}

void analysis_thread_main(AnalysisThreadArgs args, AnalysisSleep sleep) {
    const FlushToZeroScope flush_to_zero;  // before the engine, whose ear-split worker takes this mode over
    try {
        AnalysisLoop loop(std::move(args), std::move(sleep));
        while (loop.pass()) {
        }
    } catch (const std::exception&) {
        // A contract stop (or a failed allocation) ends this thread only; its last snapshot
        // stays published and joining the worker discards the stop.
        return;
    }
    analysis_log().info("Stopped fixed-hop analysis thread");
}

AnalysisWorker AnalysisWorker::start(std::shared_ptr<audio::CaptureRing> ring, float sample_rate, float gain,
                                     bool enabled, std::vector<AnalysisRequest> requests, bool emit_cqt_during_warmup,
                                     float full_scale_sine_spl, AnalysisSleep sleep) {
    AnalysisWorker worker;
    worker.shared =
        std::make_shared<AnalysisSharedState>(std::make_shared<const ProductHistories>(ProductHistories::create(sample_rate)));
    worker.control = std::make_shared<AnalysisControl>(gain, enabled);
    worker.stats = std::make_shared<AnalysisStats>();
    worker.running = std::make_shared<std::atomic<bool>>(true);
    worker.analysis_generation = take_analysis_generation();

    AnalysisThreadArgs args;
    args.requests = std::move(requests);
    args.ring = std::move(ring);
    args.running = worker.running;
    args.control = worker.control;
    args.stats = worker.stats;
    args.shared = worker.shared;
    args.analysis_generation = worker.analysis_generation;
    args.sample_rate = sample_rate;
    args.full_scale_sine_spl = full_scale_sine_spl;
    args.emit_cqt_during_warmup = emit_cqt_during_warmup;
    if (!sleep) {
        sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    }
    try {
        // The lambda owns the moved arguments, so the thread holds its own shared pointers to the
        // ring, control, counters and snapshot slot, apart from this worker.
        worker.thread.emplace([args = std::move(args), sleep = std::move(sleep)]() mutable {
            pthread_setname_np(pthread_self(), kAnalysisThreadOsName);
            analysis_thread_main(std::move(args), std::move(sleep));
        });
    } catch (const std::system_error&) {
        contract_stop("failed to spawn analysis thread");
    }
    return worker;
}

AnalysisWorker& AnalysisWorker::operator=(AnalysisWorker&& other) noexcept {
    if (this != &other) {
        // This worker's own thread is stopped and joined first, so no running thread is left
        // without an owner.
        stop();
        shared = std::move(other.shared);
        control = std::move(other.control);
        stats = std::move(other.stats);
        running = std::move(other.running);
        thread = std::move(other.thread);
        // A moved-from optional stays engaged; resetting it, together with the source's now null
        // `running`, leaves the source's destructor nothing to stop or join.
        other.thread.reset();
        analysis_generation = other.analysis_generation;
    }
    return *this;
}

AnalysisWorker::~AnalysisWorker() { stop(); }

void AnalysisWorker::stop() {
    if (running != nullptr) {
        running->store(false, std::memory_order_release);
    }
    if (thread && thread->joinable()) {
        thread->join();
    }
    thread.reset();
}

AnalysisStatsSnapshot AnalysisWorker::stats_snapshot() const {
    AnalysisStatsSnapshot snapshot;
    const AnalysisStats& s = *stats;
    snapshot.paused_waits = s.paused_waits.load(std::memory_order_relaxed);
    snapshot.starved_waits = s.starved_waits.load(std::memory_order_relaxed);
    snapshot.silence_samples = s.silence_samples.load(std::memory_order_relaxed);
    snapshot.overrun_samples = s.overrun_samples.load(std::memory_order_relaxed);
    snapshot.backlog_samples = s.backlog_samples.load(std::memory_order_relaxed);
    // Each counter is loaded on its own, so the sum may combine values from different moments.
    snapshot.skipped_samples = saturating_add(snapshot.overrun_samples, snapshot.backlog_samples);
    snapshot.published_frames = s.published_frames.load(std::memory_order_relaxed);
    snapshot.frames_emitted = s.stage_stats->frames_emitted();
    snapshot.stage_rows = stage_timing_rows(*s.stage_stats);
    return snapshot;
}

}  // namespace corvanite
