/*
 * Tests how AnalysisEngine is built and how it feeds samples through its stages. Construction
 * checks rate, then hop, then calibration, and derives from the requested products which
 * transforms exist and the stage run order. Processing takes samples up to the shorter of the two
 * slices and bounds each post-gain sample. The stages run at every multiple of the 512-sample hop,
 * however the calls are sized. A running flag or RunningCheck can stop a call before a sample, at
 * a hop or before a stage, and the per-stage run counts in StageStats show where it stopped.
 */
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/engine.hpp"
#include "analysis/engine/engine_stages.hpp"
#include "core/contract.hpp"

namespace corvanite {
namespace {

AnalysisRequest latest(AnalysisProduct p) { return AnalysisRequest{Retention::Latest, Retention::None, p}; }

// Every engine uses a hop of 512 and gets its own StageStats, so each engine's run counts start at
// zero.
std::unique_ptr<AnalysisEngine> make_engine(std::vector<AnalysisRequest> requests, float rate = 48000.0f,
                                            AnalysisConfig config = {}) {
    return std::make_unique<AnalysisEngine>(rate, 512, std::move(requests), config, std::make_shared<StageStats>());
}

// The STFT views and every stage that works on the raw signal, so that all three sample
// buffers are filled.
std::vector<AnalysisRequest> raw_signal_requests() {
    return {latest(AnalysisProduct::StftMagnitudeStereo), latest(AnalysisProduct::BroadcastLoudness),
            latest(AnalysisProduct::RoughnessStereo), latest(AnalysisProduct::TonalityHmsStereo)};
}

// Produces a sine advancing 0.05 radians per sample with amplitude scale·100, which is 0.1 by
// default.
std::vector<float> ramp(std::size_t n, float scale = 1e-3f) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(static_cast<float>(i) * 0.05f) * scale * 100.0f;
    return v;
}

TEST(EngineConstruction, ContractStopsInOrder) {
    // Builds an engine with no requests only to trigger its contract checks; the engine is
    // discarded at once.
    auto build = [](float rate, std::uint64_t hop, PsychoacousticCalibration c) {
        AnalysisConfig config;
        config.calibration = c;
        AnalysisEngine engine(rate, hop, {}, config, std::make_shared<StageStats>());
    };
    // For this calibration, the reported message says its lower clamp bound exceeds the upper one.
    const PsychoacousticCalibration bad{60.0f, 50.0f, 96.0f};
    // Returns the ContractStop message, or an empty string when construction succeeds. Any other
    // exception escapes and fails the test.
    auto stop_text = [&](float rate, std::uint64_t hop, PsychoacousticCalibration c) -> std::string {
        try {
            build(rate, hop, c);
        } catch (const ContractStop& stop) {
            return stop.what();
        }
        return "";
    };
    // A NaN rate is reported even together with hop 0 and the bad calibration, which shows the
    // rate is checked first.
    EXPECT_EQ(stop_text(std::nanf(""), 0, bad), "analysis sample rate must be finite and positive");
    EXPECT_EQ(stop_text(0.0f, 512, {}), "analysis sample rate must be finite and positive");
    EXPECT_EQ(stop_text(-48000.0f, 512, {}), "analysis sample rate must be finite and positive");
    EXPECT_EQ(stop_text(std::numeric_limits<float>::infinity(), 512, {}),
              "analysis sample rate must be finite and positive");
    // With a valid rate, hop 0 is reported ahead of the bad calibration.
    EXPECT_EQ(stop_text(48000.0f, 0, bad), "analysis hop size must be positive");
    EXPECT_EQ(stop_text(48000.0f, 512, bad),
              "invalid psychoacoustic calibration: SPL clamp lower bound must not exceed the upper bound");
    EXPECT_EQ(stop_text(48000.0f, 512, {}), "");
}

// Neither an empty list nor a waveform-only list builds any stage or transform. process_offline
// still counts all 2048 samples, but it emits no frame, the STFT epoch stays 0 and no spectral
// peaks exist.
TEST(EngineConstruction, EmptyAndWaveformListsBuildNothing) {
    for (auto list : {std::vector<AnalysisRequest>{}, std::vector<AnalysisRequest>{latest(AnalysisProduct::WaveformStereo)}}) {
        auto engine = make_engine(list);
        EXPECT_TRUE(engine->run_order().empty());
        EXPECT_FALSE(engine->stages().stft_8192.has_value());
        EXPECT_FALSE(engine->stages().stft_2048.has_value());
        EXPECT_FALSE(engine->stages().ear_split.has_value());
        const auto samples = ramp(2048);
        const auto out = engine->process_offline(samples, samples, 1.0f);
        EXPECT_TRUE(out.frames.empty());
        EXPECT_EQ(engine->sample_count(), 2048u);
        EXPECT_EQ(engine->frame().stft_epoch, 0u);
        EXPECT_FALSE(engine->frame().spectral_peaks.has_value());
    }
}

TEST(EngineConstruction, RunOrderAndTransforms) {
    // Vibrato pulls in its chain of inputs and needs only the 8192-point transform.
    auto engine = make_engine({latest(AnalysisProduct::VibratoStereo)});
    EXPECT_EQ(engine->run_order(), (std::vector<AnalysisStage>{AnalysisStage::StftViews, AnalysisStage::SpectralPeaks,
                                                               AnalysisStage::PartialTracks, AnalysisStage::Vibrato}));
    EXPECT_TRUE(engine->stages().stft_8192.has_value());
    EXPECT_FALSE(engine->stages().stft_2048.has_value());

    // Annoyance runs six stages and uses only the 2048-point transform.
    auto annoyance = make_engine({latest(AnalysisProduct::AnnoyanceStereo)});
    EXPECT_FALSE(annoyance->stages().stft_8192.has_value());
    EXPECT_TRUE(annoyance->stages().stft_2048.has_value());
    EXPECT_EQ(annoyance->run_order().size(), 6u);

    // At 22050 Hz the annoyance request builds nothing: no stage and no transform.
    auto gated = make_engine({latest(AnalysisProduct::AnnoyanceStereo)}, 22050.0f);
    EXPECT_TRUE(gated->run_order().empty());
    EXPECT_FALSE(gated->stages().stft_2048.has_value());
}

// The stage runs of `stft_views` count the hops at which the stages ran.
std::uint64_t hops_run(const AnalysisEngine& engine) { return engine.stage_stats().runs(AnalysisStage::StftViews); }

// After every call the hop count equals sample_count / 512. With blocks of 513, for example, the
// first call reaches sample 513 and runs one hop, and the second reaches 1026 and runs the second.
// 4096 samples always give 8 hops, and previous_sample_index ends at 4096.
TEST(EngineLoop, HopsFallOnMultiplesOfTheHopWhateverTheCallSizes) {
    const auto samples = ramp(4096);
    for (std::size_t block : {1u, 7u, 100u, 511u, 512u, 513u, 1000u, 4096u}) {
        auto engine = make_engine({latest(AnalysisProduct::StftMagnitudeStereo)});
        std::vector<std::uint64_t> hop_counts;
        for (std::size_t at = 0; at < samples.size(); at += block) {
            const std::size_t n = std::min(block, samples.size() - at);
            engine->process_offline(std::span(samples).subspan(at, n), std::span(samples).subspan(at, n), 1.0f);
            EXPECT_EQ(hops_run(*engine), engine->sample_count() / 512) << "block " << block;
        }
        EXPECT_EQ(engine->sample_count(), 4096u);
        EXPECT_EQ(hops_run(*engine), 8u);
        EXPECT_EQ(engine->stages().stft.previous_sample_index, 4096u);
    }
}

// 700 left and 600 right samples consume 600, giving one hop at 512. Then 423 more reach 1023,
// still one hop, and one further sample reaches 1024 and runs the second.
TEST(EngineLoop, UnequalSlicesConsumeTheShorter) {
    auto engine = make_engine({latest(AnalysisProduct::StftMagnitudeStereo)});
    const auto left = ramp(700);
    const auto right = ramp(600);
    engine->process_offline(left, right, 1.0f);
    EXPECT_EQ(engine->sample_count(), 600u);
    EXPECT_EQ(hops_run(*engine), 1u);
    engine->process_offline(std::span(left).first(423), std::span(right).first(423), 1.0f);
    EXPECT_EQ(hops_run(*engine), 1u);
    engine->process_offline(std::span(left).first(1), std::span(right).first(1), 1.0f);
    EXPECT_EQ(engine->sample_count(), 1024u);
    EXPECT_EQ(hops_run(*engine), 2u);
}

// A non-finite post-gain sample enters as 0, a finite one beyond the input bound at the
// bound with its sign; both are counted. Samples up to the bound enter unchanged.
TEST(EngineLoop, OutOfRangeSamplesEnterAsZeroOrAtTheBound) {
    // sample is what the tested engine receives, gain is the factor applied, enters is the
    // post-gain value expected to go in, and counted is how often the bounding is counted per ear.
    struct Case {
        float sample;
        float gain;
        float enters;
        std::uint64_t counted;
    };
    const float max = std::numeric_limits<float>::max();
    // 3.0e38 × 2 overflows to infinity and so enters as 0. −kEngineInputBound / 2 × 2 lands
    // exactly on the bound, so it is not counted.
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 2.0f, 0.0f, 1},
        {std::numeric_limits<float>::infinity(), 2.0f, 0.0f, 1},
        {3.0e38f, 2.0f, 0.0f, 1},  // finite, but overflows with the gain
        {1.0e30f, 1.0f, kEngineInputBound, 1},
        {-max, 1.0f, -kEngineInputBound, 1},
        {kEngineInputBound, 1.0f, kEngineInputBound, 0},
        {-kEngineInputBound / 2.0f, 2.0f, -kEngineInputBound, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        auto reference = make_engine({latest(AnalysisProduct::StftMagnitudeStereo)});
        auto tested = make_engine({latest(AnalysisProduct::StftMagnitudeStereo)});
        std::vector<float> a = ramp(512);
        std::vector<float> b = a;
        // The reference gets enters / gain at the same index, so after the gain it holds exactly
        // the expected value (0 / 2 = 0 for the NaN case). Matching magnitudes and phases then
        // show the tested sample entered as that value.
        a[10] = c.enters / c.gain;
        b[10] = c.sample;
        reference->process_offline(a, a, c.gain);
        tested->process_offline(b, b, c.gain);
        // The hop's 8192-point spectrum, as the STFT views stage left it.
        const StftStageState& x = reference->stages().stft;
        const StftStageState& y = tested->stages().stft;
        for (int ear = 0; ear < 2; ++ear) {
            EXPECT_EQ(x.magnitude[ear], y.magnitude[ear]);
            EXPECT_EQ(x.phase[ear], y.phase[ear]);
        }
        EXPECT_EQ(tested->sample_count(), 512u);
        EXPECT_EQ(reference->bounded_input_samples(), 0u);
        // The same buffer feeds both ears, so each out-of-range sample is counted twice.
        EXPECT_EQ(tested->bounded_input_samples(), 2 * c.counted);  // both ears
    }
}

TEST(EngineLoop, ClearedRunningFlag) {
    std::atomic<bool> running{false};
    auto engine = make_engine({latest(AnalysisProduct::StftMagnitudeStereo)});
    // Empty slices: nothing happens, not even a stop.
    auto out = engine->process({}, {}, 1.0f, running);
    EXPECT_FALSE(out.stopped);
    EXPECT_TRUE(out.frames.empty());
    // Any sample sees the flag first: nothing is counted.
    const auto samples = ramp(1024);
    out = engine->process(samples, samples, 1.0f, running);
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(engine->sample_count(), 0u);
    EXPECT_EQ(hops_run(*engine), 0u);
    // Once the flag is set, the same 1024 samples run both hops.
    running = true;
    out = engine->process(samples, samples, 1.0f, running);
    EXPECT_FALSE(out.stopped);
    EXPECT_EQ(engine->sample_count(), 1024u);
    EXPECT_EQ(hops_run(*engine), 2u);
}

// A running check that reads false from its `stop_at`-th question on (counting from 1).
struct CountedCheck {
    // Questions answered so far.
    std::uint64_t asked = 0;
    // Number of the first question that answers false; 0 or 1 makes the very first question false.
    std::uint64_t stop_at = 0;

    // RunningCheck passes the context back as const void*, so the count is bumped through a
    // const_cast. asked is incremented before the compare, so with stop_at 3 the answers are true,
    // true, false.
    static bool ask(const void* context) {
        auto* self = const_cast<CountedCheck*>(static_cast<const CountedCheck*>(context));
        return ++self->asked < self->stop_at;
    }
    // Binds this object as context, so the CountedCheck must outlive every call that uses the
    // check.
    RunningCheck check() const { return RunningCheck{&CountedCheck::ask, this}; }
};

TEST(EngineLoop, StopBeforeAStageLetsTheEarlierStagesCountAndEmitsNothing) {
    auto engine = make_engine({latest(AnalysisProduct::StftMagnitudeStereo), latest(AnalysisProduct::SpectralPeaksStereo)});
    ASSERT_EQ(engine->run_order(), (std::vector<AnalysisStage>{AnalysisStage::StftViews, AnalysisStage::SpectralPeaks}));
    const auto samples = ramp(1024);
    // Questions: one before each of 1024 samples, one at each hop, one before each stage.
    // The first hop takes questions 1 ... 515; the second stops before spectral_peaks.
    CountedCheck counted{0, 512 + 3 + 512 + 3};
    // With stop_at 1030, the second hop asks questions 516 ... 1027 before its samples, 1028 at
    // the hop and 1029 before StftViews. Question 1030, before SpectralPeaks, is the first to
    // answer false.
    const auto out = engine->process_with(samples, samples, 1.0f, counted.check());
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(counted.asked, 512u + 3 + 512 + 3);
    ASSERT_EQ(out.frames.size(), 1u);  // the first hop's frame only
    // The emitted frame carries the first hop's sample index, 512.
    EXPECT_EQ(out.frames[0].stft_epoch, 512u);
    EXPECT_EQ(engine->sample_count(), 1024u);
    EXPECT_EQ(engine->stage_stats().runs(AnalysisStage::StftViews), 2u);
    EXPECT_EQ(engine->stage_stats().runs(AnalysisStage::SpectralPeaks), 1u);
    EXPECT_EQ(engine->stage_stats().frames_emitted(), 1u);
    // The interrupted hop changed the current frame through the stage that ran, but not
    // the previous-spectrum state.
    EXPECT_EQ(engine->frame().stft_epoch, 1024u);
    EXPECT_EQ(engine->frame().spectral_peaks->stamp.sample_index, 512u);
    EXPECT_EQ(engine->stages().stft.previous_sample_index, 512u);
}

TEST(EngineLoop, StopAtTheHopBoundaryRunsNoStage) {
    auto engine = make_engine({latest(AnalysisProduct::StftMagnitudeStereo), latest(AnalysisProduct::BroadcastLoudness)});
    ASSERT_TRUE(engine->stages().broadcast_loudness_input.active);
    const auto samples = ramp(600);
    // Questions 1 ... 512 come before samples 1 ... 512, so sample 512 is counted. Question 513,
    // asked at the hop, is the first false.
    CountedCheck counted{0, 513};
    const auto out = engine->process_with(samples, samples, 1.0f, counted.check());
    EXPECT_TRUE(out.stopped);
    EXPECT_TRUE(out.frames.empty());
    EXPECT_EQ(engine->sample_count(), 512u);  // the boundary sample was counted
    EXPECT_EQ(engine->stage_stats().runs(AnalysisStage::StftViews), 0u);
    // The stop empties the raw-sample buffer for broadcast loudness even though no stage ran.
    EXPECT_TRUE(engine->stages().broadcast_loudness_input.left.empty());
    // The stop came at the hop, not before a sample: the next call goes on from 512.
    engine->process_offline(std::span(samples).first(512), std::span(samples).first(512), 1.0f);
    // After these 512 more samples, 1024 are counted and StftViews has run once in total.
    EXPECT_EQ(engine->stage_stats().runs(AnalysisStage::StftViews), 1u);
    EXPECT_EQ(engine->sample_count(), 1024u);
}

// After the first call, 300 samples sit in the raw buffers. The stopped second call empties all of
// them and advances the tonality sample offset by those 300, while the tonality buffer keeps a
// capacity of at least 512.
TEST(EngineLoop, StopPathEmptiesTheSampleBuffersAndCountsTonalityOffset) {
    std::atomic<bool> running{true};
    auto engine = make_engine(raw_signal_requests());
    const auto samples = ramp(300);
    engine->process(samples, samples, 1.0f, running);
    EXPECT_EQ(engine->stages().tonality_input.left.size(), 300u);
    running = false;
    const auto out = engine->process(samples, samples, 1.0f, running);
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(engine->tonality_sample_offset(), 300u);
    EXPECT_TRUE(engine->stages().tonality_input.left.empty());
    EXPECT_TRUE(engine->stages().roughness_input.right.empty());
    EXPECT_TRUE(engine->stages().broadcast_loudness_input.left.empty());
    EXPECT_GE(engine->stages().tonality_input.left.capacity(), 512u);
}

// In MonoSource, the right raw input of roughness and tonality becomes zeros while broadcast
// loudness keeps the constant 0.25. The left input is copied unchanged.
TEST(EngineLoop, MonoSourceSilencesTheRightRawInputOnly) {
    AnalysisConfig config;
    config.presentation = Presentation::MonoSource;
    auto engine = make_engine(raw_signal_requests(), 48000.0f, config);
    const auto left = ramp(512);
    const std::vector<float> right(512, 0.25f);
    engine->process_offline(std::span(left).first(100), std::span(right).first(100), 1.0f);
    const EngineStages& stages = engine->stages();
    ASSERT_EQ(stages.roughness_input.right.size(), 100u);
    for (float r : stages.roughness_input.right) EXPECT_EQ(r, 0.0f);
    for (float r : stages.tonality_input.right) EXPECT_EQ(r, 0.0f);
    for (float r : stages.broadcast_loudness_input.right) EXPECT_EQ(r, 0.25f);
    EXPECT_EQ(stages.roughness_input.left, std::vector<float>(left.begin(), left.begin() + 100));
    // The transforms take the right channel as it is.
    engine->process_offline(std::span(left).subspan(100), std::span(right).subspan(100), 1.0f);
    // Sample 512 completes a hop, and the constant 0.25 on the right gives the right 8192-point
    // spectrum a nonzero bin 0.
    EXPECT_GT(stages.stft.magnitude[1][0], 0.0f);
}

}  // namespace
}  // namespace corvanite
