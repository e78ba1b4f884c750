/*
 * Drives `AnalysisLoop` one `pass()` at a time over a `CaptureRing` filled by hand, with a
 * `SleepLog` instead of real sleeping, so the start position, the silence inserted while starved,
 * pause and catch-up, channel alignment and the start-up log can be checked as exact sample
 * counts. The last group of tests starts real `AnalysisWorker` threads instead. A `Fixture` builds
 * the thread arguments (48 kHz, a 65536-frame ring, a 96 dB anchor, generation 5). Every loop it
 * makes holds the fixture's `SleepLog` through a captured pointer, so a loop must not outlive its
 * fixture. Hops are 512 samples, as the start-up log and the silence counts show.
 */
#include "analysis/analysis_worker.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/engine.hpp"
#include "analysis/engine/engine_stages.hpp"
#include "support/log_capture.hpp"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using audio::CaptureRing;

// Records the waits instead of sleeping.
struct SleepLog {
    std::vector<std::chrono::milliseconds> waits;
    // The lambda captures `this`, so the log must stay alive and in place while any loop holding
    // this function can still call it.
    AnalysisSleep fn() {
        return [this](std::chrono::milliseconds d) { waits.push_back(d); };
    }
};

struct Fixture {
    explicit Fixture(float rate = 48000.0f, std::uint64_t capacity = 65536, float anchor = 96.0f)
        : ring(std::make_shared<CaptureRing>(capacity)) {
        args.ring = ring;
        args.running = std::make_shared<std::atomic<bool>>(true);
        args.control = std::make_shared<AnalysisControl>(1.0f, true);
        args.stats = std::make_shared<AnalysisStats>();
        args.shared = std::make_shared<AnalysisSharedState>(
            std::make_shared<const ProductHistories>(ProductHistories::create(rate)));
        args.analysis_generation = 5;
        args.sample_rate = rate;
        args.full_scale_sine_spl = anchor;
    }
    AnalysisLoop loop() { return AnalysisLoop(args, sleeps.fn()); }
    void write(std::size_t frames) {
        // Both channels get `frames` samples of constant 0.25, interleaved, so they advance
        // together.
        std::vector<float> block(2 * frames, 0.25f);
        ring->write_interleaved(std::span<const float>(block), 2);
    }
    std::shared_ptr<CaptureRing> ring;
    AnalysisThreadArgs args;
    SleepLog sleeps;
};

// Advances only the left channel and publishes once at the end, leaving the right channel `n`
// samples behind.
void write_left_only(CaptureRing& ring, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) ring.left.write_unpublished(0.5f);
    ring.left.publish();
}

TEST(AnalysisLoopStart, StartsUpTo2048BehindTheSlowerChannel) {
    Fixture f;
    f.write(9000);
    write_left_only(*f.ring, 1000);
    // The slower (right) channel has 9000 samples, so the loop starts 2048 behind it at 6952 and
    // ignores the left channel's extra 1000. An empty ring starts at 0.
    EXPECT_EQ(f.loop().position, 6952u);
    Fixture fresh;
    EXPECT_EQ(fresh.loop().position, 0u);
}

struct StarvationCase {
    float rate;
    int first_silent_pass;
};

TEST(AnalysisLoopStarvation, FirstZeroHopAfterCountedPasses) {
    // At 0.002 s per starved pass, one 512 hop needs 6 passes at 48 kHz (576 samples) and at 44.1
    // kHz (529.2), but 12 at 22.05 kHz (529.2). After the 24 passes that owe nothing, the first
    // silent hop therefore lands on pass 30, 30 and 36.
    for (const auto& c : {StarvationCase{48000.0f, 30}, StarvationCase{44100.0f, 30}, StarvationCase{22050.0f, 36}}) {
        SCOPED_TRACE(c.rate);
        Fixture f(c.rate);
        auto loop = f.loop();
        for (int pass = 1; pass < c.first_silent_pass; ++pass) {
            ASSERT_TRUE(loop.pass());
            ASSERT_EQ(f.args.stats->silence_samples.load(), 0u) << "pass " << pass;
        }
        ASSERT_TRUE(loop.pass());
        EXPECT_EQ(f.args.stats->silence_samples.load(), 512u);
        // Every pass up to and including the silent one counts as a starved wait.
        EXPECT_EQ(f.args.stats->starved_waits.load(), static_cast<std::uint64_t>(c.first_silent_pass));
        EXPECT_EQ(loop.engine->sample_count(), 512u);
        EXPECT_EQ(loop.silence_inserted, 512u);
        // Every starved pass waits 2 ms; the silent pass also waits after a hop that emitted nothing.
        EXPECT_EQ(f.sleeps.waits.size(), static_cast<std::size_t>(c.first_silent_pass + 1));
        for (auto w : f.sleeps.waits) EXPECT_EQ(w, 2ms);
        // The owed remainder carries over: 0.002 x rate per pass keeps the average rate.
        const double owed = (6.0 + (c.first_silent_pass - 30)) * 0.002 * c.rate - 512.0;
        // At 48 kHz: 6 x 96 = 576 samples owed, 512 emitted, 64 carried over.
        EXPECT_NEAR(loop.silence_accumulator, owed, 1e-6);
    }
}

TEST(AnalysisLoopStarvation, SilenceRunsAtTheRealTimeRate) {
    Fixture f;
    auto loop = f.loop();
    for (int pass = 0; pass < 1000; ++pass) ASSERT_TRUE(loop.pass());
    // After 24 counted passes, 976 passes owe 0.002 x 48000 samples each, in whole hops.
    const std::uint64_t owed = static_cast<std::uint64_t>(976 * 96);
    EXPECT_EQ(f.args.stats->silence_samples.load(), owed - owed % 512);
    // Captured samples end the silence period.
    f.write(100);
    ASSERT_TRUE(loop.pass());
    EXPECT_EQ(loop.silence_inserted, 0u);
    EXPECT_EQ(loop.silence_accumulator, 0.0);
    // The silence counters return to zero, but `starved_seconds` is not cleared by this pass; it
    // reads 0.002.
    EXPECT_EQ(loop.starved_seconds, 0.002);
}

TEST(AnalysisLoopRead, PauseThenCatchUpFromTheRingsWindow) {
    Fixture f;
    f.write(10000);
    auto loop = f.loop();
    ASSERT_TRUE(loop.pass());
    EXPECT_EQ(loop.position, 10000u);
    // The first pass jumps to the newest sample and hands only the last 2048 to the engine.
    EXPECT_EQ(loop.engine->sample_count(), 2048u);
    f.args.control->enabled = false;
    // While disabled, a pass only waits 50 ms and counts one paused wait.
    ASSERT_TRUE(loop.pass());
    EXPECT_EQ(f.args.stats->paused_waits.load(), 1u);
    EXPECT_EQ(f.sleeps.waits.back(), 50ms);
    f.write(96000);  // two seconds at 48 kHz
    f.args.control->enabled = true;
    ASSERT_TRUE(loop.pass());
    // Of the 96000 samples written during the pause, 38656 count as overrun, 55296 as backlog, and
    // the newest 2048 reach the engine: 38656 + 55296 + 2048 = 96000.
    EXPECT_EQ(f.args.stats->overrun_samples.load(), 38656u);
    EXPECT_EQ(f.args.stats->backlog_samples.load(), 55296u);
    EXPECT_EQ(loop.engine->sample_count(), 4096u);
    EXPECT_EQ(loop.position, 106000u);
}

TEST(AnalysisLoopRead, ChannelsAreAlignedToThePositionsBothHave) {
    Fixture f;
    f.write(4990);
    write_left_only(*f.ring, 10);  // a mono block half written
    auto loop = f.loop();
    loop.position = 4000;
    // Starting at 4000, the pass reads only up to 4990, the last position the right channel has.
    // The left channel's 10 extra samples are left for a later pass.
    ASSERT_TRUE(loop.pass());
    EXPECT_EQ(loop.engine->sample_count(), 990u);
    EXPECT_EQ(loop.position, 4990u);
    EXPECT_EQ(f.args.stats->overrun_samples.load(), 0u);
}

TEST(AnalysisLoopRead, StopsWhenRunningIsCleared) {
    Fixture f;
    auto loop = f.loop();
    f.args.running->store(false);
    // `pass()` returns false once `running` is cleared, and that ends the loop.
    EXPECT_FALSE(loop.pass());
}


TEST(AnalysisLoopStart, AnchorIsCheckedAndLogged) {
    {
        testing::LogCapture log("corvanite::analysis");
        Fixture f(48000.0f, 65536, 96.0f);
        auto loop = f.loop();
        // The default 96 dB anchor logs only the start line.
        EXPECT_EQ(log.text(), "info Starting fixed-hop analysis thread (sample_rate=48000 Hz, hop=512)\n");
    }
    {
        testing::LogCapture log("corvanite::analysis");
        Fixture f(48000.0f, 65536, 90.0f);
        auto loop = f.loop();
        EXPECT_NE(log.text().find("info Analysis using custom virtual-SPL anchor: 90.0 dB SPL at full-scale sine\n"),
                  std::string::npos);
        EXPECT_EQ(loop.engine->setup().calibration.full_scale_sine_spl, 90.0f);
    }
    {
        testing::LogCapture log("corvanite::analysis");
        // A non-finite anchor is logged as an error and replaced by 96 dB.
        Fixture f(48000.0f, 65536, std::numeric_limits<float>::infinity());
        auto loop = f.loop();
        EXPECT_NE(log.text().find("error Invalid realtime virtual-SPL anchor inf ("), std::string::npos) << log.text();
        EXPECT_NE(log.text().find("); using the deterministic default\n"), std::string::npos);
        EXPECT_EQ(loop.engine->setup().calibration.full_scale_sine_spl, 96.0f);
    }
}

TEST(AnalysisWorker, DefaultSnapshotUntilTheFirstPublication) {
    auto ring = std::make_shared<CaptureRing>(65536);
    // Before the worker publishes anything, `latest()` already returns a default snapshot with
    // generation 0 and the requested rate.
    auto worker = AnalysisWorker::start(ring, 44100.0f, 1.0f, true, {}, false, 96.0f);
    const auto snapshot = worker.shared->latest();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->analysis_generation, 0u);
    EXPECT_EQ(snapshot->sample_rate_hz, 44100.0f);
    EXPECT_GE(worker.analysis_generation, 1u);
    auto next = AnalysisWorker::start(ring, 44100.0f, 1.0f, true, {}, false, 96.0f);
    // Each start takes the next generation number.
    EXPECT_EQ(next.analysis_generation, worker.analysis_generation + 1);
    const auto stats = worker.stats_snapshot();
    // The stats carry one row per engine stage, 21 in all.
    ASSERT_EQ(stats.stage_rows.size(), 21u);
    EXPECT_EQ(stats.stage_rows.front().stage, "stft_views");
    EXPECT_EQ(stats.stage_rows.back().stage, "vibrato");
}

TEST(AnalysisWorker, ThreadEndedByAContractStopJoinsSilently) {
    auto ring = std::make_shared<CaptureRing>(1024);
    // A rate the engine refuses stops the analysis thread while it builds the engine.
    auto worker = AnalysisWorker::start(ring, std::numeric_limits<float>::quiet_NaN(), 1.0f, true, {}, false, 96.0f);
    std::this_thread::sleep_for(50ms);
    // After the wait the thread has ended without publishing, so the snapshot is still the default
    // one.
    EXPECT_EQ(worker.shared->latest()->analysis_generation, 0u);
}  // the destructor joins

TEST(AnalysisWorker, StatsSkippedSaturates) {
    auto ring = std::make_shared<CaptureRing>(1024);
    auto worker = AnalysisWorker::start(ring, 48000.0f, 1.0f, false, {}, false, 96.0f);
    // Overrun and backlog together exceed the 64-bit maximum; the skipped total clamps at the
    // maximum instead of wrapping.
    worker.stats->overrun_samples = std::numeric_limits<std::uint64_t>::max() - 1;
    worker.stats->backlog_samples = 5;
    EXPECT_EQ(worker.stats_snapshot().skipped_samples, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace corvanite

namespace corvanite {
namespace {

// After a long silence the constant-Q transforms are reset once, so no residue of the last
// sound keeps ringing; new samples (or a pause) arm the reset again.
TEST(AnalysisLoopStarvation, LongSilenceResetsTheConstantQTransformsOnce) {
    Fixture f;
    AnalysisRequest cqt;
    cqt.product = AnalysisProduct::CqtMagnitudeStereo;
    cqt.cpu_retention = Retention::Latest;
    // Requesting the stereo constant-Q magnitude makes the engine run its constant-Q stage.
    f.args.requests = {cqt};
    std::vector<float> tone(2 * 4096);
    // 4096 stereo frames of a 440 Hz sine at half amplitude, so the transforms hold energy when
    // the silence begins.
    for (std::size_t i = 0; i < 4096; ++i) {
        tone[2 * i] = tone[2 * i + 1] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 48000.0f);
    }
    f.ring->write_interleaved(std::span<const float>(tone), 2);
    auto loop = f.loop();
    ASSERT_TRUE(loop.engine->stages().cqt.qdft_latency.has_value());
    const std::uint64_t latency = *loop.engine->stages().cqt.qdft_latency;
    ASSERT_TRUE(loop.pass());  // the tone
    std::uint64_t inserted_before_reset = 0;
    // Runs silent passes until the reset flag is set, remembering how much silence had been
    // inserted before the last pass.
    while (!loop.qdft_reset_done) {
        inserted_before_reset = loop.silence_inserted;
        ASSERT_TRUE(loop.pass());
    }
    // The reset comes on the first pass whose inserted silence reaches the transform latency plus
    // one 512 hop.
    EXPECT_LT(inserted_before_reset, latency + 512);
    EXPECT_GE(loop.silence_inserted, latency + 512);
    for (int ear = 0; ear < 2; ++ear) {
        const auto& magnitude = loop.engine->stages().cqt.magnitude[ear];
        // After the reset, each ear's magnitude holds 1296 zeros.
        EXPECT_EQ(std::count(magnitude.begin(), magnitude.end(), 0.0f), 1296) << "ear " << ear;
    }
    // Further silence does not reset again. 512 captured samples clear the flag, so the next long
    // silence resets once more.
    for (int pass = 0; pass < 100; ++pass) ASSERT_TRUE(loop.pass());
    EXPECT_TRUE(loop.qdft_reset_done);
    f.write(512);
    ASSERT_TRUE(loop.pass());
    EXPECT_FALSE(loop.qdft_reset_done);
}

}  // namespace
}  // namespace corvanite
