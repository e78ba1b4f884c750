/*
 * Checks the partial-tracking and vibrato stages through an engine at 48 kHz with 512-sample hops.
 * It covers which models each request builds, the stamps of their records, and what they read from
 * synthetic tones. tone integrates an instantaneous-frequency function into phase. vibrato_tone
 * and the glide test use it for sinusoidal and exponential frequency paths. Every test builds its
 * own engine, runs a whole signal through process_offline, then reads the latest frame or the
 * stage state.
 */
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/engine.hpp"
#include "analysis/engine/engine_stages.hpp"

namespace corvanite {
namespace {

constexpr float kRate = 48000.0f;
constexpr std::uint64_t kHop = 512;

// Requests the product with Latest and None as its two retentions.
AnalysisRequest latest(AnalysisProduct p) { return AnalysisRequest{Retention::Latest, Retention::None, p}; }

std::unique_ptr<AnalysisEngine> make_engine(std::vector<AnalysisRequest> requests) {
    // Each engine gets the default config and its own StageStats.
    return std::make_unique<AnalysisEngine>(kRate, kHop, std::move(requests), AnalysisConfig{},
                                            std::make_shared<StageStats>());
}

// A sine whose instantaneous frequency is `frequency_at(t)` Hz, amplitude 0.5.
template <typename FrequencyFn>
std::vector<float> tone(double seconds, FrequencyFn frequency_at) {
    const auto n = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> out(n);
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<float>(0.5 * std::sin(phase));
        // Phase advances by 2π f(t) / rate per sample. This integrates the frequency, so the
        // instantaneous frequency follows frequency_at even while it changes, which sin(2π f(t) t)
        // would not.
        phase += 2.0 * std::numbers::pi * frequency_at(static_cast<double>(i) / kRate) / kRate;
        // Wrapping keeps the phase within one turn however long the signal runs.
        phase = std::fmod(phase, 2.0 * std::numbers::pi);
    }
    return out;
}

std::vector<float> vibrato_tone(double seconds, double base_hz, double rate_hz, double depth_cents) {
    return tone(seconds, [=](double t) {
        // Frequency swings ±depth_cents around base_hz: at 40 cents the peak is 440 × 2^(40/1200)
        // ≈ 450.3 Hz.
        return base_hz * std::exp2(depth_cents * std::sin(2.0 * std::numbers::pi * rate_hz * t) / 1200.0);
    });
}

TEST(PartialStages, ModelsFollowTheRequests) {
    auto tracks_only = make_engine({latest(AnalysisProduct::PartialTracksStereo)});
    // Tracking alone builds trackers but no vibrato model; vibrato builds both; spectral peaks
    // build neither.
    EXPECT_TRUE(tracks_only->stages().partials.partial_trackers.has_value());
    EXPECT_FALSE(tracks_only->stages().partials.vibrato.has_value());
    auto vibrato = make_engine({latest(AnalysisProduct::VibratoStereo)});
    EXPECT_TRUE(vibrato->stages().partials.partial_trackers.has_value());
    EXPECT_TRUE(vibrato->stages().partials.vibrato.has_value());
    auto neither = make_engine({latest(AnalysisProduct::SpectralPeaksStereo)});
    EXPECT_FALSE(neither->stages().partials.partial_trackers.has_value());
    EXPECT_FALSE(neither->stages().partials.vibrato.has_value());
}

TEST(VibratoStage, RecordStampCoversTheHistory) {
    auto engine = make_engine({latest(AnalysisProduct::VibratoStereo)});
    const auto samples = tone(0.5, [](double) { return 440.0; });
    engine->process_offline(samples, samples, 1.0f);
    ASSERT_TRUE(engine->frame().vibrato.has_value());
    const auto& stamp = engine->frame().vibrato->stamp;
    // Only whole hops are analysed: 0.5 s is 24000 samples, or 46 hops, so end is 23552.
    const std::uint64_t end = (samples.size() / kHop) * kHop;
    EXPECT_EQ(stamp.sample_index, end);
    EXPECT_EQ(stamp.window_length, 256 * kHop);
    EXPECT_EQ(stamp.centre_offset, 128 * kHop);
    // The centre lies 128 hops (65536 samples) before the end, before the signal's start here.
    // Hence the signed arithmetic: 23552 − 65536 = −41984.
    EXPECT_EQ(stamp.centre_index, static_cast<std::int64_t>(end) - static_cast<std::int64_t>(128 * kHop));
    EXPECT_EQ(stamp.hop_size, kHop);
    EXPECT_EQ(stamp.sample_rate_hz, kRate);
    // The fill ratio is the share of the 256-hop window covered so far: 23552 / 131072 ≈ 0.18.
    EXPECT_FLOAT_EQ(stamp.fill_ratio, static_cast<float>(static_cast<double>(end) / (256.0 * kHop)));
    // Without the product requested, tracks are followed but not published.
    EXPECT_FALSE(engine->frame().partial_tracks.has_value());
    ASSERT_TRUE(engine->stages().partials.partial_trackers.has_value());
    EXPECT_FALSE((*engine->stages().partials.partial_trackers)[0].tracks().empty());
    // The vibrato model updated once per hop, 46 times.
    EXPECT_EQ((*engine->stages().partials.vibrato)[0].update_count(), samples.size() / kHop);
}

TEST(PartialTracksStage, RecordStampIsTheSpectrumWindow) {
    auto engine = make_engine({latest(AnalysisProduct::PartialTracksStereo)});
    const auto samples = tone(0.2, [](double) { return 1000.0; });
    engine->process_offline(samples, samples, 1.0f);
    ASSERT_TRUE(engine->frame().partial_tracks.has_value());
    ASSERT_NE(engine->frame().partial_tracks->left, nullptr);
    ASSERT_NE(engine->frame().partial_tracks->right, nullptr);
    EXPECT_FALSE(engine->frame().vibrato.has_value());
    const auto& stamp = engine->frame().partial_tracks->stamp;
    EXPECT_EQ(stamp.window_length, 8192u);
    EXPECT_EQ(stamp.centre_offset, 4096u);
    // 0.2 s is 9600 samples, or 18 whole hops, so sample_index is 9216 and centre_index is 9216 −
    // 4096 = 5120.
    EXPECT_EQ(stamp.sample_index, (samples.size() / kHop) * kHop);
    EXPECT_EQ(stamp.centre_index, static_cast<std::int64_t>(stamp.sample_index) - 4096);
}

// A 440 Hz tone with a 6 Hz vibrato reads near 6 Hz, with a depth that grows with the
// modulation. The 8192-point window spans about one vibrato period, so the depth reads about
// half the true excursion; beyond some 50 cents the window resolves the sidebands of the
// modulation into partials of their own, so the table stays below that.
TEST(VibratoStage, SixHzVibratoToneGivesRateAndGrowingDepth) {
    float previous_depth = 0.0f;
    // Depths in rising order, so each run must read deeper than the one before.
    for (const double cents : {5.0, 10.0, 20.0, 40.0}) {
        auto engine = make_engine({latest(AnalysisProduct::VibratoStereo)});
        const auto samples = vibrato_tone(4.0, 440.0, 6.0, cents);
        const auto out = engine->process_offline(samples, samples, 1.0f);
        ASSERT_FALSE(out.frames.empty());
        ASSERT_TRUE(engine->frame().vibrato.has_value());
        const auto& left = engine->frame().vibrato->left;
        SCOPED_TRACE(cents);
        ASSERT_TRUE(left.track.has_value());
        // The frequency may sit anywhere within the vibrato excursion plus 3 Hz: at 40 cents that
        // is 440 × (2^(40/1200) − 1) + 3 ≈ 13.3 Hz.
        EXPECT_NEAR(left.frequency_hz, 440.0f, 440.0f * static_cast<float>(std::exp2(cents / 1200.0) - 1.0) + 3.0f);
        EXPECT_NEAR(left.rate_hz, 6.0f, 0.3f);
        EXPECT_GT(left.depth_cents, previous_depth);
        // The read depth must land between 0.3 and 1.2 times the set depth, for example 12 to 48
        // cents at 40.
        EXPECT_GT(left.depth_cents, 0.3 * cents);
        EXPECT_LT(left.depth_cents, 1.2 * cents);
        EXPECT_NEAR(left.drift_cents_per_s, 0.0f, 2.0f);
        EXPECT_GT(left.confidence, 0.5f);
        // Identical channels must give identical records.
        EXPECT_EQ(engine->frame().vibrato->right, left);
        previous_depth = left.depth_cents;
    }
}

TEST(VibratoStage, SteadyToneHasNoVibrato) {
    auto engine = make_engine({latest(AnalysisProduct::VibratoStereo)});
    const auto samples = tone(4.0, [](double) { return 440.0; });
    engine->process_offline(samples, samples, 1.0f);
    ASSERT_TRUE(engine->frame().vibrato.has_value());
    // A fixed 440 Hz tone must report a zero rate and under 2 cents of depth.
    EXPECT_EQ(engine->frame().vibrato->left.rate_hz, 0.0f);
    EXPECT_LT(engine->frame().vibrato->left.depth_cents, 2.0f);
}

// A partial keeps its identity while it glides an octave up in three seconds.
TEST(PartialTracksStage, GlidingToneKeepsItsId) {
    auto engine = make_engine({latest(AnalysisProduct::PartialTracksStereo)});
    EXPECT_FALSE(engine->stages().partials.vibrato.has_value());
    const double seconds = 3.0;
    // Frequency doubles over the run: 440 Hz at 0 s, 880 Hz at 3 s.
    const auto samples = tone(seconds, [=](double t) { return 440.0 * std::exp2(t / seconds); });
    const auto out = engine->process_offline(samples, samples, 1.0f);
    ASSERT_GT(out.frames.size(), 200u);
    std::optional<std::uint64_t> glide_id;
    std::size_t checked = 0;
    for (const auto& frame : out.frames) {
        ASSERT_TRUE(frame.partial_tracks.has_value());
        const auto& tracks = *frame.partial_tracks->left;
        if (frame.partial_tracks->stamp.sample_index < 8192 || tracks.empty()) {
            continue;  // the first window is still filling
        }
        const auto strongest = std::max_element(tracks.begin(), tracks.end(), [](const auto& a, const auto& b) {
            return a.amplitude < b.amplitude;
        });
        // The expectation is taken at the window's centre, the instant the record's stamp points
        // to, not at its end.
        const double t = static_cast<double>(frame.partial_tracks->stamp.centre_index) / kRate;
        EXPECT_NEAR(strongest->frequency_hz, 440.0 * std::exp2(t / seconds), 12.0);
        // The id of the strongest track in the first checked frame must hold in every later frame.
        if (!glide_id.has_value()) glide_id = strongest->id;
        EXPECT_EQ(strongest->id, *glide_id);
        EXPECT_FALSE(strongest->coasting);
        ++checked;
    }
    // 3 s gives 281 frames; the 15 with sample_index below 8192 are skipped.
    EXPECT_GT(checked, 200u);
    EXPECT_EQ(out.frames.back().partial_tracks->right->size(), out.frames.back().partial_tracks->left->size());
}

}  // namespace
}  // namespace corvanite
