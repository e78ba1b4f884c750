/*
 * Tests the psychoacoustic loudness stages and the loudness history ring. Engines are built per
 * test from a product list at 512-sample hops. Tones are scaled so that a full-scale sine is 96 dB
 * SPL and are run through process_offline. The short-time power, excitation and loudness records,
 * and the stage's own model state, are then checked against known loudness facts, stamps and copy
 * rules. The ring tests call loudness_percentiles directly: they check its kept sorted copy
 * against a fresh sort every hop, and check that capacity is ten seconds of hops, falling to one
 * slot for degenerate rates or hops. Last, the tests check loudness_level_phon's mapping from sone
 * to phon.
 */
#include "analysis/engine/stages/loudness_stages.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/engine.hpp"
#include "analysis/engine/engine_stages.hpp"
#include "analysis/engine/loudness_history_ring.hpp"

namespace corvanite {
namespace {

constexpr float kRate = 48000.0f;

// Wraps a product in a request that keeps its latest record.
AnalysisRequest latest(AnalysisProduct p) { return AnalysisRequest{Retention::Latest, Retention::None, p}; }

// Every engine here uses 512-sample hops and its own StageStats.
std::unique_ptr<AnalysisEngine> make_engine(std::vector<AnalysisRequest> requests, AnalysisConfig config = {},
                                            float rate = kRate) {
    return std::make_unique<AnalysisEngine>(rate, 512, std::move(requests), config, std::make_shared<StageStats>());
}

// A sine whose level is `level_db_spl` with a full-scale sine at 96 dB SPL.
std::vector<float> tone(float frequency_hz, float level_db_spl, std::size_t count, float rate = kRate) {
    // amplitude = 10^((L - 96) / 20); 96 dB SPL gives 1.0, and 40 dB SPL gives 10^-2.8, about
    // 0.00158.
    const double amplitude = std::pow(10.0, (level_db_spl - 96.0) / 20.0);
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * 3.141592653589793 * frequency_hz * i / rate));
    }
    return out;
}

// Each case says whether the product alone builds the loudness model and the history rings used
// for percentiles.
TEST(LoudnessStages, ModelsExistAsTheRequestsDecide) {
    struct Case {
        AnalysisProduct product;
        bool model;
        bool rings;
    };
    // Short-time power and STFT magnitude need neither, excitation and dissonance need the model
    // only, and loudness and annoyance need both.
    for (const Case c : {Case{AnalysisProduct::ShortTimePowerStereo, false, false},
                         Case{AnalysisProduct::ExcitationStereo, true, false},
                         Case{AnalysisProduct::LoudnessStereo, true, true},
                         Case{AnalysisProduct::DissonanceStereo, true, false},
                         Case{AnalysisProduct::AnnoyanceStereo, true, true},
                         Case{AnalysisProduct::StftMagnitudeStereo, false, false}}) {
        auto engine = make_engine({latest(c.product)});
        EXPECT_EQ(engine->stages().loudness.model.has_value(), c.model) << static_cast<int>(c.product);
        EXPECT_EQ(engine->stages().loudness.history_rings.has_value(), c.rings) << static_cast<int>(c.product);
    }
    auto engine = make_engine({latest(AnalysisProduct::LoudnessStereo)});
    // Ten seconds of 512-sample hops at 48 kHz is 937.5, rounded up to 938 slots.
    EXPECT_EQ((*engine->stages().loudness.history_rings)[0].values.size(), 938u);
    const auto& axis = *engine->stages().loudness.model->bark_axis;
    // The axis runs from 0.1 to 24 Bark in steps of 0.1, which is 240 points.
    ASSERT_EQ(axis.size(), 240u);
    EXPECT_FLOAT_EQ(axis.front(), 0.1f);
    EXPECT_FLOAT_EQ(axis.back(), 24.0f);
    // At 44.1 kHz, 441000 / 512 = 861.3, which rounds up to 862 slots.
    EXPECT_EQ(make_engine({latest(AnalysisProduct::LoudnessStereo)}, {}, 44100.0f)
                  ->stages().loudness.history_rings->at(1).values.size(),
              862u);
}

// The outside facts: a 1 kHz tone at 40 dB SPL reads about 1 sone and 40 phon once settled;
// 10 dB more roughly doubles the loudness.
TEST(LoudnessStages, OneKilohertzTonesThroughTheEngine) {
    auto engine = make_engine({latest(AnalysisProduct::LoudnessStereo)});
    // 300 hops of 512 are 153600 samples.
    const std::size_t count = 512 * 300;  // 3.2 s
    const auto left = tone(1000.0f, 40.0f, count);
    // The right tone is 10 dB louder, so its loudness should be about twice the left's.
    const auto right = tone(1000.0f, 50.0f, count);
    const auto output = engine->process_offline(left, right, 1.0f);
    ASSERT_FALSE(output.frames.empty());
    const auto& record = output.frames.back().loudness;
    ASSERT_TRUE(record.has_value());
    std::printf("engine, 1 kHz: 40 dB SPL %.4f sone %.3f phon; 50 dB SPL %.4f sone %.3f phon; "
                "DIN %.3f / %.3f acum, Aures %.3f / %.3f acum\n",
                record->left.loudness_sone, record->left.loudness_level_phon, record->right.loudness_sone,
                record->right.loudness_level_phon, record->sharpness_din_acum[0], record->sharpness_din_acum[1],
                record->sharpness_aures_acum[0], record->sharpness_aures_acum[1]);
    EXPECT_NEAR(record->left.loudness_sone, 1.0f, 0.1f);
    EXPECT_NEAR(record->left.loudness_level_phon, 40.0f, 1.5f);
    EXPECT_NEAR(record->right.loudness_sone / record->left.loudness_sone, 2.0f, 0.25f);
    EXPECT_EQ(record->stamp.sample_index, count);
    // The window is 2048 samples with its centre 1024 before the end, so centre_index is 153600 -
    // 1024 = 152576.
    EXPECT_EQ(record->stamp.window_length, 2048u);
    EXPECT_EQ(record->stamp.centre_offset, 1024u);
    EXPECT_EQ(record->stamp.centre_index, static_cast<std::int64_t>(count) - 1024);
    EXPECT_EQ(record->stamp.fill_ratio, 1.0f);
    EXPECT_EQ(record->sound_field, SoundField::Free);
    EXPECT_EQ(record->presentation, Presentation::StereoEarSignals);
    // Pointer equality shows that the record and the model hold the same axis object.
    EXPECT_EQ(record->bark_axis, engine->stages().loudness.model->bark_axis);  // shared, not copied
    ASSERT_EQ(record->left.specific_loudness->size(), 240u);
    // Index 84 on the axis is 0.1 + 84 × 0.1 = 8.5 Bark, where a 1 kHz tone excites.
    EXPECT_GT((*record->left.specific_loudness)[84], 0.0f);  // 8.5 Bark
    // After 3.2 s the 10 s rings are a third full: N95 is still 0, N5 the settled loudness.
    EXPECT_EQ(record->n95_sone[0], 0.0f);
    // 300 of 938 slots hold the settled loudness and the rest are still zero.
    EXPECT_NEAR(record->n5_sone[0], record->left.loudness_sone, 0.01f);
    // The stage keeps its own per-ear N5, which matches the published value.
    EXPECT_EQ(engine->stages().loudness.n5[1], record->n5_sone[1]);
    // Only the loudness record was asked for.
    EXPECT_FALSE(output.frames.back().short_time_power.has_value());
    EXPECT_FALSE(output.frames.back().excitation.has_value());
}

TEST(LoudnessStages, ShortPowerAddsUpToTheMeanSquare) {
    // 4096 samples are 8 hops of 512.
    auto engine = make_engine({latest(AnalysisProduct::ShortTimePowerStereo)});
    const auto left = tone(1000.0f, 90.0f, 4096);
    const std::vector<float> right(4096, 0.0f);
    const auto output = engine->process_offline(left, right, 1.0f);
    ASSERT_EQ(output.frames.size(), 8u);
    const auto& first = output.frames.front().short_time_power;
    ASSERT_TRUE(first.has_value());
    // After the first hop only 512 of the 2048 window samples exist: the fill is 0.25, and the
    // centre lies 512 samples before the signal starts.
    EXPECT_EQ(first->stamp.sample_index, 512u);
    EXPECT_EQ(first->stamp.centre_index, 512 - 1024);
    EXPECT_EQ(first->stamp.fill_ratio, 0.25f);
    const auto& record = *output.frames.back().short_time_power;
    // 48000 / 2048 = 23.4375 Hz per bin.
    EXPECT_EQ(record.bin_hz, 23.4375f);
    // Half the 2048-point window gives 1024 power bins.
    ASSERT_EQ(record.left->size(), 1024u);
    const float sum = std::accumulate(record.left->begin(), record.left->end(), 0.0f);
    const double amplitude = std::pow(10.0, (90.0 - 96.0) / 20.0);
    // At 90 dB SPL the amplitude is 10^-0.3, about 0.501, so the per-bin powers must sum to A²/2 ≈
    // 0.126 within 1%.
    EXPECT_NEAR(sum, amplitude * amplitude / 2.0, 0.01 * amplitude * amplitude / 2.0);
    for (const float p : *record.right) {
        EXPECT_EQ(p, 0.0f);
    }
    // Published arrays are fresh copies: later hops never change them.
    const auto kept = record.left;
    const std::vector<float> before = *kept;
    // Eight more hops of silence are fed; the held array must not change.
    engine->process_offline(right, right, 1.0f);
    EXPECT_EQ(*kept, before);
}

TEST(LoudnessStages, ExcitationRecordCarriesThePatterns) {
    auto engine = make_engine({latest(AnalysisProduct::ExcitationStereo)});
    // The excitation request turns on per-bin processing.
    EXPECT_TRUE(engine->setup().stage_flags.per_bin);
    const std::size_t count = 512 * 100;
    const auto left = tone(1000.0f, 60.0f, count);
    const std::vector<float> right(count, 0.0f);
    const auto output = engine->process_offline(left, right, 1.0f);
    const auto& record = output.frames.back().excitation;
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->excitation_left->size(), 240u);
    EXPECT_EQ(record->mask_right->size(), 240u);
    ASSERT_EQ(record->audibility_left->size(), 1024u);
    // 1000 / 23.4375 = 42.7, so bin 43, at about 1008 Hz, is nearest the tone.
    EXPECT_GT((*record->audibility_left)[43], 0.9f);  // the 1 kHz bin
    EXPECT_EQ((*record->audibility_right)[43], 0.0f);
    // At 8.5 Bark the excitation should sit near the tone's 60 dB level.
    EXPECT_NEAR((*record->excitation_left)[84], 60.0f, 3.0f);
    EXPECT_EQ(record->bark_axis->size(), 240u);
    // Without ring-owning consumers there are no percentiles and no loudness record.
    EXPECT_FALSE(output.frames.back().loudness.has_value());
    // With no rings the per-ear N5 stays at its initial zero.
    EXPECT_EQ(engine->stages().loudness.n5[0], 0.0f);
    // Without the modulation stage its pair of states is never run.
    EXPECT_EQ(engine->stages().loudness.model->modulation_states[0].loudness, 0.0f);
    // The main states did run and hold the tone's loudness.
    EXPECT_GT(engine->stages().loudness.model->main_states[0].loudness, 1.0f);
}

TEST(LoudnessStages, SilenceThroughTheEngine) {
    // Both records are published from the same engine and hops.
    auto engine = make_engine({latest(AnalysisProduct::LoudnessStereo), latest(AnalysisProduct::ShortTimePowerStereo)});
    const std::vector<float> silence(512 * 20, 0.0f);
    const auto output = engine->process_offline(silence, silence, 1.0f);
    ASSERT_EQ(output.frames.size(), 20u);
    const auto& frame = output.frames.back();
    for (const float p : *frame.short_time_power->left) {
        EXPECT_EQ(p, 0.0f);
    }
    const auto& record = *frame.loudness;
    EXPECT_EQ(record.left.loudness_sone, 0.0f);
    // Zero sone maps to the phon floor of about 2.797, as loudness_level_phon gives for 0.
    EXPECT_NEAR(record.left.loudness_level_phon, 2.797f, 0.001f);
    EXPECT_EQ(record.sharpness_din_acum[0], 0.0f);
    EXPECT_EQ(record.sharpness_aures_acum[1], 0.0f);
    EXPECT_EQ(record.n5_sone[0], 0.0f);
    for (const float n : *record.right.specific_loudness) {
        EXPECT_EQ(n, 0.0f);
    }
}

// The low-band banks follow the samples: a 50 Hz tone reaches the model through them.
TEST(LoudnessStages, LowBandBanksFeedTheMainStates) {
    auto engine = make_engine({latest(AnalysisProduct::LoudnessStereo)});
    // 200 hops of a 50 Hz tone at 70 dB SPL, in the left channel only.
    const auto left = tone(50.0f, 70.0f, 512 * 200);
    const std::vector<float> right(left.size(), 0.0f);
    engine->process_offline(left, right, 1.0f);
    const auto means = engine->stages().loudness.model->low_band_banks[0].band_means();
    const double amplitude = std::pow(10.0, (70.0 - 96.0) / 20.0);
    // At 70 dB SPL the amplitude is 10^-1.3, about 0.0501, so band 3's mean should be A²/2 ≈
    // 0.00126 within 5%.
    EXPECT_NEAR(means[3], amplitude * amplitude / 2.0, 0.05 * amplitude * amplitude / 2.0);
    // The silent right channel's bank reads zero in the same band.
    EXPECT_EQ(engine->stages().loudness.model->low_band_banks[1].band_means()[3], 0.0f);
    std::printf("engine, 50 Hz 70 dB SPL: %.4f sone\n", engine->stages().loudness.model->main_states[0].loudness);
    EXPECT_GT(engine->stages().loudness.model->main_states[0].loudness, 0.5f);
}

TEST(LoudnessStages, DiffuseFieldRecordsItsField) {
    AnalysisConfig config;
    // Both the field and the presentation are set away from their defaults to show each is
    // recorded.
    config.sound_field = SoundField::Diffuse;
    config.presentation = Presentation::MonoSource;
    auto engine = make_engine({latest(AnalysisProduct::LoudnessStereo)}, config);
    const auto left = tone(1000.0f, 60.0f, 512 * 100);
    // The same tone goes to both channels.
    const auto output = engine->process_offline(left, left, 1.0f);
    const auto& record = *output.frames.back().loudness;
    EXPECT_EQ(record.sound_field, SoundField::Diffuse);
    EXPECT_EQ(record.presentation, Presentation::MonoSource);
    EXPECT_EQ(engine->stages().loudness.model->zwicker.sound_field(), SoundField::Diffuse);
    // Loudness does not depend on the presentation: both ears hear the same tone.
    EXPECT_EQ(record.left.loudness_sone, record.right.loudness_sone);
}

TEST(LoudnessHistoryRing, Percentiles) {
    // Ten slots receive the values 1 to 10 in turn; only the last call's percentiles are kept.
    LoudnessHistoryRing ring(10);
    std::pair<float, float> result;
    for (int v = 1; v <= 10; ++v) {
        result = loudness_percentiles(ring, static_cast<float>(v));
    }
    EXPECT_EQ(result.first, 10.0f);   // index round(0.95 * 9) = 9
    EXPECT_EQ(result.second, 1.0f);   // index round(0.05 * 9) = 0
    // Ten writes into ten slots wrap the cursor back to 0.
    EXPECT_EQ(ring.cursor, 0u);

    // With one slot, both percentiles are the value just pushed.
    LoudnessHistoryRing single(1);
    EXPECT_EQ(loudness_percentiles(single, 3.0f), std::make_pair(3.0f, 3.0f));
    EXPECT_EQ(loudness_percentiles(single, 2.0f), std::make_pair(2.0f, 2.0f));
    // A NaN or negative newest value gives (0, 0).
    EXPECT_EQ(loudness_percentiles(single, std::nanf("")), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(loudness_percentiles(single, -4.0f), std::make_pair(0.0f, 0.0f));

    // Capacity 0 is raised to one slot.
    LoudnessHistoryRing raised(0);
    EXPECT_EQ(raised.values.size(), 1u);

    // Construction zeros count until overwritten.
    LoudnessHistoryRing filling(938);
    // With 937 zeros and one 5, indices round(0.95 × 937) = 890 and round(0.05 × 937) = 47 both
    // land on zeros.
    const auto early = loudness_percentiles(filling, 5.0f);
    EXPECT_EQ(early.first, 0.0f);
    EXPECT_EQ(early.second, 0.0f);
}

// The ring keeps its sorted copy from hop to hop; every hop must still give the percentiles of
// a fresh ascending sort of the whole ring, whatever comes in (repeats, zeros, NaN, negatives,
// infinity, long rises and falls).
TEST(LoudnessHistoryRing, PercentilesEqualAFreshSortEveryHop) {
    // Capacities 1 and 2 exercise the smallest rings, where both indices can fall on the same
    // slot.
    for (const std::size_t capacity : {1u, 2u, 10u, 938u}) {
        LoudnessHistoryRing ring(capacity);
        std::mt19937 rng(static_cast<unsigned>(capacity));
        std::uniform_real_distribution<float> uniform(0.0f, 40.0f);
        for (int hop = 0; hop < 4000; ++hop) {
            float value = uniform(rng);
            // One of eight cases changes the uniform draw; cases 5 to 7 keep it.
            switch (rng() % 8) {
                case 0: value = std::floor(value / 8.0f); break;  // many repeats
                case 1: value = 0.0f; break;
                // Half of this case gives NaN and half a negative value.
                case 2: value = (rng() % 2) != 0 ? std::nanf("") : -value; break;
                // Infinity occurs in only 1 in 50 of this case.
                case 3: value = (rng() % 50) == 0 ? std::numeric_limits<float>::infinity() : value; break;
                // A ramp from 0 to 29.9 repeats every 300 hops, giving long rises and sudden
                // falls.
                case 4: value = static_cast<float>(hop % 300) * 0.1f; break;
                default: break;
            }
            const auto got = loudness_percentiles(ring, value);
            std::vector<float> sorted = ring.values;
            std::sort(sorted.begin(), sorted.end());
            // The largest valid index into the sorted copy.
            const float last = static_cast<float>(capacity - 1);
            const auto at = [&](float fraction) {
                // The rounded index is clamped to the last slot.
                return sorted[std::min(static_cast<std::size_t>(std::round(fraction * last)), capacity - 1)];
            };
            ASSERT_EQ(got.first, at(0.95f)) << "capacity " << capacity << " hop " << hop;
            ASSERT_EQ(got.second, at(0.050000012f)) << "capacity " << capacity << " hop " << hop;
            // The kept sorted copy must equal the fresh sort in full, not just at the two
            // percentiles.
            ASSERT_EQ(ring.scratch, sorted) << "capacity " << capacity << " hop " << hop;
        }
    }
}

TEST(LoudnessHistoryRing, CapacityIsTenSecondsOfHops) {
    // 48000 × 10 / 512 = 937.5 becomes 938, and 44100 × 10 / 512 = 861.3 becomes 862.
    EXPECT_EQ(loudness_ring_capacity(48000.0f, 512), 938u);
    EXPECT_EQ(loudness_ring_capacity(44100.0f, 512), 862u);
    // NaN, zero and infinite rates, and a zero hop, all fall back to one slot.
    EXPECT_EQ(loudness_ring_capacity(std::nanf(""), 512), 1u);
    EXPECT_EQ(loudness_ring_capacity(0.0f, 512), 1u);
    EXPECT_EQ(loudness_ring_capacity(std::numeric_limits<float>::infinity(), 512), 1u);
    EXPECT_EQ(loudness_ring_capacity(48000.0f, 0), 1u);
    // 1 Hz with hops of 1000 is 0.01 hops in ten seconds, which still gives one slot.
    EXPECT_EQ(loudness_ring_capacity(1.0f, 1000), 1u);
}

TEST(LoudnessLevel, PhonFromSone) {
    // From 1 sone up, each doubling of loudness adds 10 phon, so 1 sone is 40 phon and 2 sone is
    // 50 phon.
    EXPECT_EQ(loudness_level_phon(1.0f), 40.0f);
    EXPECT_EQ(loudness_level_phon(2.0f), 50.0f);
    EXPECT_NEAR(loudness_level_phon(0.0f), 2.797f, 0.001f);
    // A negative loudness reads as zero.
    EXPECT_EQ(loudness_level_phon(-1.0f), loudness_level_phon(0.0f));
    // Below 1 sone the mapping is 40 × (N + 0.0005)^0.35, so 0.5 sone uses 0.5005.
    EXPECT_NEAR(loudness_level_phon(0.5f), 40.0f * std::pow(0.5005f, 0.35f), 1e-5f);
}

}  // namespace
}  // namespace corvanite
