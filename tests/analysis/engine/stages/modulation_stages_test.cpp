/*
 * Runs the engine end to end on synthetic 1 kHz tones to check fluctuation strength, its analysis
 * cadence and its record stamps. It also checks the annoyance value built from loudness,
 * sharpness, fluctuation and roughness. carrier builds the test tone at a set SPL, and
 * last_modulation picks the newest modulation record from a run. Each test builds a fresh engine
 * with make_engine and feeds it with run_hops. The annoyance tests check the formula on fixed
 * cases, then check that the published value equals the formula applied to the stage state the
 * engine holds.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/stages/modulation_stages.hpp"
#include "stage_test_support.hpp"

namespace corvanite {
namespace {

using namespace stage_tests;

// A 1 kHz tone at an overall level of `level_db` SPL under the default calibration (a
// full-scale sine reads 96 dB SPL), fully amplitude-modulated at `modulation_hz` (0: none).
std::vector<float> carrier(std::size_t count, double modulation_hz, double level_db = 60.0) {
    // Target RMS. A full-scale sine reads 96 dB SPL and has RMS 10^(−3.0103/20) = 1/√2, so at 60
    // dB the target is 10^(−36/20) / √2 ≈ 0.0112.
    const double rms = std::pow(10.0, (level_db - 96.0 - 3.0103) / 20.0);
    // RMS of the unit shape: sin alone has √0.5, and (1 − cos) × sin has √(1.5 × 0.5) = √0.75.
    // Dividing by it keeps the overall level at level_db whether or not the tone is modulated.
    const double shape_rms = modulation_hz > 0.0 ? std::sqrt(0.75) : std::sqrt(0.5);
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / 48000.0;
        // 1 − cos runs from 0 to 2, so the modulated tone peaks at twice its scaled amplitude and
        // falls to silence once per modulation period.
        const double envelope = modulation_hz > 0.0 ? 1.0 - std::cos(2.0 * std::numbers::pi * modulation_hz * t) : 1.0;
        out[n] = static_cast<float>(rms / shape_rms * envelope * std::sin(2.0 * std::numbers::pi * 1000.0 * t));
    }
    return out;
}

// Scans from the newest frame back, so it returns the latest record the run published, or nullopt
// if no frame carried one.
std::optional<ModulationRecord> last_modulation(const std::vector<AnalysisFrame>& frames) {
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if (it->modulation) return it->modulation;
    }
    return std::nullopt;
}

// The reference of the fluctuation-strength scale: 1 vacil is a 1 kHz tone at 60 dB SPL
// fully modulated at 4 Hz.
TEST(ModulationStage, FourHertzReferenceToneAndSteadyTone) {
    float fluctuation[2] = {0.0f, 0.0f};
    float pulse_hz = 0.0f;
    float clarity = 0.0f;
    // Pass 0 feeds an unmodulated tone and pass 1 the 4 Hz reference, each with a fresh engine so
    // no history carries over.
    for (int modulated = 0; modulated < 2; ++modulated) {
        auto engine = make_engine({cpu_latest(AnalysisProduct::ModulationStereo)});
        ASSERT_TRUE(engine->stages().modulation.block.has_value());
        const auto signal = carrier(4 * 48000, modulated ? 4.0 : 0.0);
        const auto frames = run_hops(*engine, signal, signal);
        const auto record = last_modulation(frames);
        ASSERT_TRUE(record.has_value());
        fluctuation[modulated] = record->left.fluctuation;
        // Both channels get the same signal, so the ears must agree exactly. The stage's stored
        // left total must equal what it published.
        EXPECT_EQ(record->left.fluctuation, record->right.fluctuation);
        EXPECT_EQ(engine->stages().modulation.fluctuation_totals[0], record->left.fluctuation);
        if (modulated) {
            pulse_hz = record->left.pulse_hz;
            clarity = record->left.pulse_clarity;
        }
    }
    std::printf("fluctuation strength, 1 kHz at 60 dB: 4 Hz AM %.4f vacil (pulse %.3f Hz, clarity %.3f), "
                "unmodulated %.4f vacil\n",
                fluctuation[1], pulse_hz, clarity, fluctuation[0]);
    // The reference tone should read about 1 vacil, within a wide ±0.5.
    EXPECT_NEAR(fluctuation[1], 1.0f, 0.5f);
    EXPECT_LT(fluctuation[0], 0.05f);
    EXPECT_NEAR(pulse_hz, 4.0f, 0.4f);
}

TEST(ModulationStage, FirstAnalysisAtTheFirstHopThenEveryFourth) {
    auto engine = make_engine({cpu_latest(AnalysisProduct::ModulationStereo)});
    // Twelve hops of 512 samples, modulated at 4 Hz.
    const auto signal = carrier(12 * 512, 4.0);
    std::vector<std::uint64_t> analysed_at;
    std::optional<ModulationRecord> first;
    for (const AnalysisFrame& frame : run_hops(*engine, signal, signal)) {
        // Frames between analyses may repeat the last record, so a record counts only when its
        // sample index changes.
        if (frame.modulation && (analysed_at.empty() || analysed_at.back() != frame.modulation->stamp.sample_index)) {
            analysed_at.push_back(frame.modulation->stamp.sample_index);
            if (!first) first = frame.modulation;
        }
    }
    ASSERT_TRUE(first.has_value());
    // Analyses at hops 1, 5 and 9: 512, 5 × 512 and 9 × 512.
    EXPECT_EQ(analysed_at, (std::vector<std::uint64_t>{512, 2560, 4608}));
    // The histories start filled with the first hop's values: nothing fluctuates yet.
    EXPECT_EQ(first->left.fluctuation, 0.0f);
    EXPECT_EQ(first->left.pulse_hz, 0.0f);
    EXPECT_EQ(first->left.pulse_clarity, 0.0f);
    for (float value : *first->left.band_spectra) EXPECT_EQ(value, 0.0f);
    ASSERT_EQ(first->modulation_axis->size(), 87u);
    EXPECT_EQ(first->left.band_spectra->size(), 24u * 87u);
    EXPECT_EQ(first->band_axis->size(), 24u);
    // The window spans 256 hops with its centre 128 hops back, so after one hop it is 512 / 131072
    // = 1/256 full.
    EXPECT_EQ(first->stamp.window_length, 256u * 512u);
    EXPECT_EQ(first->stamp.centre_offset, 128u * 512u);
    EXPECT_EQ(first->stamp.hop_size, 512u);
    EXPECT_FLOAT_EQ(first->stamp.fill_ratio, 512.0f / (256.0f * 512.0f));
}

// One input set of N5, sharpness, fluctuation and roughness, with the expected annoyance and its
// two weights.
struct AnnoyanceCase {
    float n5, sharpness, fluctuation, roughness;
    float annoyance, sharpness_weight, fluctuation_roughness_weight;
};

TEST(AnnoyanceStage, ZwickerAnnoyanceFormula) {
    const float nan = std::nanf("");
    // Worked cases: 0.32525749 = 0.25 × (2.75 − 1.75) × log10(10 + 10), and 13.252575 = 10 × (1 +
    // 0.32525749). With N5 of 1, fluctuation and roughness of 1 give a weight of 2.18 and
    // annoyance 1 × (1 + 2.18) = 3.18.
    const AnnoyanceCase cases[] = {
        {0.05f, 3.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f},          // below 0.1 sone
        {nan, 3.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f},            // not finite
        {10.0f, 1.75f, 0.0f, 0.0f, 10.0f, 0.0f, 0.0f},        // sharpness at the knee
        {10.0f, 2.75f, 0.0f, 0.0f, 13.252575f, 0.32525749f, 0.0f},
        {1.0f, 1.0f, 1.0f, 1.0f, 3.18f, 0.0f, 2.18f},
        {1.0f, 1.0f, -5.0f, -5.0f, 1.0f, 0.0f, 0.0f},         // negative inputs count as 0
    };
    for (const AnnoyanceCase& c : cases) {
        SCOPED_TRACE(c.n5);
        const AnnoyanceValues v = psychoacoustic_annoyance(c.n5, c.sharpness, c.fluctuation, c.roughness);
        EXPECT_NEAR(v.annoyance, c.annoyance, 1e-4f);
        EXPECT_NEAR(v.sharpness_weight, c.sharpness_weight, 1e-6f);
        EXPECT_NEAR(v.fluctuation_roughness_weight, c.fluctuation_roughness_weight, 1e-6f);
    }
}

TEST(AnnoyanceStage, AnnoyanceAlonePublishesEveryHopFromItsInputs) {
    auto engine = make_engine({cpu_latest(AnalysisProduct::AnnoyanceStereo)});
    // Requesting annoyance alone still builds the modulation and roughness models it reads.
    ASSERT_TRUE(engine->stages().modulation.block.has_value());
    ASSERT_TRUE(engine->stages().roughness.analysers.has_value());
    // A 1 kHz tone at 70 dB SPL, amplitude-modulated at 70 Hz, for two seconds.
    const auto signal = carrier(2 * 48000, 70.0, 70.0);
    const auto frames = run_hops(*engine, signal, signal);
    // One frame per completed hop: 96000 / 512 = 187, with the partial hop dropped.
    ASSERT_EQ(frames.size(), 2u * 48000u / 512u);
    for (const AnalysisFrame& frame : frames) {
        ASSERT_TRUE(frame.annoyance.has_value());
        EXPECT_FALSE(frame.roughness.has_value());
        EXPECT_FALSE(frame.modulation.has_value());
    }
    const AnnoyanceRecord& last = *frames.back().annoyance;
    EXPECT_EQ(last.stamp.window_length, 2048u);
    EXPECT_EQ(last.stamp.sample_index, frames.back().annoyance->stamp.sample_index);
    // Recomputes the left-ear value from the loudness, sharpness, fluctuation and roughness state
    // the engine holds after the run, so the published value must match exactly.
    const AnnoyanceValues expected =
        psychoacoustic_annoyance(engine->stages().loudness.n5[0], engine->stages().loudness.model->main_states[0].sharpness_din,
                                 engine->stages().modulation.fluctuation_totals[0], engine->stages().roughness.roughness_totals[0]);
    EXPECT_EQ(last.annoyance_left, expected.annoyance);
    EXPECT_EQ(last.fluctuation_roughness_weight_left, expected.fluctuation_roughness_weight);
    // The 70 Hz modulation must register as roughness, and a nonzero weight lifts annoyance above
    // N5.
    EXPECT_GT(engine->stages().roughness.roughness_totals[0], 0.5f);
    EXPECT_GT(last.annoyance_left, engine->stages().loudness.n5[0]);
    EXPECT_EQ(last.annoyance_left, last.annoyance_right);
    std::printf("annoyance of a 70 Hz AM tone at 70 dB after 2 s: N5 %.3f sone, R %.3f asper, F %.3f vacil, PA %.3f\n",
                engine->stages().loudness.n5[0], engine->stages().roughness.roughness_totals[0],
                engine->stages().modulation.fluctuation_totals[0], last.annoyance_left);
}

}  // namespace
}  // namespace corvanite
