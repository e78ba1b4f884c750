#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/engine.hpp"

namespace corvanite {
namespace {

constexpr float kRate = 48000.0f;
constexpr std::uint64_t kHop = 512;

AnalysisRequest latest(AnalysisProduct p) { return AnalysisRequest{Retention::Latest, Retention::None, p}; }

std::unique_ptr<AnalysisEngine> make_engine(std::vector<AnalysisRequest> requests) {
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
        phase += 2.0 * std::numbers::pi * frequency_at(static_cast<double>(i) / kRate) / kRate;
        phase = std::fmod(phase, 2.0 * std::numbers::pi);
    }
    return out;
}

TEST(PartialStages, ModelsFollowTheRequests) {
    auto tracks_only = make_engine({latest(AnalysisProduct::PartialTracksStereo)});
    EXPECT_TRUE(tracks_only->partials.partial_trackers.has_value());
    EXPECT_FALSE(tracks_only->partials.vibrato.has_value());
    auto vibrato = make_engine({latest(AnalysisProduct::VibratoStereo)});
    EXPECT_TRUE(vibrato->partials.partial_trackers.has_value());
    EXPECT_TRUE(vibrato->partials.vibrato.has_value());
    auto neither = make_engine({latest(AnalysisProduct::SpectralPeaksStereo)});
    EXPECT_FALSE(neither->partials.partial_trackers.has_value());
    EXPECT_FALSE(neither->partials.vibrato.has_value());
}

TEST(VibratoStage, RecordStampCoversTheHistory) {
    auto engine = make_engine({latest(AnalysisProduct::VibratoStereo)});
    const auto samples = tone(0.5, [](double) { return 440.0; });
    engine->process_offline(samples, samples, 1.0f);
    ASSERT_TRUE(engine->frame.vibrato.has_value());
    const auto& stamp = engine->frame.vibrato->stamp;
    const std::uint64_t end = (samples.size() / kHop) * kHop;
    EXPECT_EQ(stamp.sample_index, end);
    EXPECT_EQ(stamp.window_length, 256 * kHop);
    EXPECT_EQ(stamp.centre_offset, 128 * kHop);
    EXPECT_EQ(stamp.centre_index, static_cast<std::int64_t>(end) - static_cast<std::int64_t>(128 * kHop));
    EXPECT_EQ(stamp.hop_size, kHop);
    EXPECT_EQ(stamp.sample_rate_hz, kRate);
    EXPECT_FLOAT_EQ(stamp.fill_ratio, static_cast<float>(static_cast<double>(end) / (256.0 * kHop)));
    // Without the product requested, tracks are followed but not published.
    EXPECT_FALSE(engine->frame.partial_tracks.has_value());
}

TEST(PartialTracksStage, RecordStampIsTheSpectrumWindow) {
    auto engine = make_engine({latest(AnalysisProduct::PartialTracksStereo)});
    const auto samples = tone(0.2, [](double) { return 1000.0; });
    engine->process_offline(samples, samples, 1.0f);
    ASSERT_TRUE(engine->frame.partial_tracks.has_value());
    ASSERT_NE(engine->frame.partial_tracks->left, nullptr);
    ASSERT_NE(engine->frame.partial_tracks->right, nullptr);
    EXPECT_FALSE(engine->frame.vibrato.has_value());
    const auto& stamp = engine->frame.partial_tracks->stamp;
    EXPECT_EQ(stamp.window_length, 8192u);
    EXPECT_EQ(stamp.centre_offset, 4096u);
    EXPECT_EQ(stamp.sample_index, (samples.size() / kHop) * kHop);
    EXPECT_EQ(stamp.centre_index, static_cast<std::int64_t>(stamp.sample_index) - 4096);
}

}  // namespace
}  // namespace corvanite
