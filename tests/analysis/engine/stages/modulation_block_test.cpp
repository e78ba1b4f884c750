/*
 * Checks the modulation block, which turns per-hop band histories into modulation spectra. It
 * covers the modulation-frequency axis and the per-bin window correction set up for each sample
 * rate. It then covers the fluctuation strength, pulse rate and pulse clarity that
 * fluctuation_strength computes for one ear. The helper fill_histories pushes a swinging
 * excitation and loudness into every ear's state hop by hop, handling the primed flag and the ring
 * write column. The tests then read the totals and the band spectra.
 */
#include "analysis/engine/stages/modulation_block.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/modulation_axes.hpp"

namespace corvanite {
namespace {

// One sample rate with its expected bin count and top axis value; a last_hz of 0 skips the axis
// check.
struct AxisCase {
    float rate_hz;
    std::size_t bins;
    float last_hz;
};

TEST(ModulationAxes, BinCountAndAxisPerRate) {
    // Axis values are step × k for k = 1..bins. At 48 kHz the step is 48000 / 512 / 256 =
    // 0.36621094 Hz, so 87 bins end at 87 × 0.36621094 = 31.860352 Hz. At 44.1 kHz the step is
    // 0.3364563 Hz.
    const AxisCase cases[] = {{48000.0f, 87, 31.860352f}, {44100.0f, 95, 95 * 0.3364563f}, {32000.0f, 127, 0.0f}};
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(c.rate_hz);
        ModulationBlock block(c.rate_hz, 512);
        ASSERT_EQ(block.modulation_axis->size(), c.bins);
        EXPECT_EQ(block.correction.size(), c.bins);
        if (c.last_hz > 0.0f) {
            EXPECT_NEAR(block.modulation_axis->back(), c.last_hz, 1e-3f);
        }
    }
    EXPECT_FLOAT_EQ(modulation_step_hz(48000.0f, 512), 0.36621094f);
    EXPECT_EQ(modulation_bin_count(1000.0f), 1u);
    // frequency_axis(step, first, last) yields step × k for k from first to last, so a first above
    // last gives an empty axis.
    EXPECT_TRUE(frequency_axis(1.0f, 3, 2).empty());
    EXPECT_EQ(frequency_axis(0.5f, 1, 3), (std::vector<float>{0.5f, 1.0f, 1.5f}));
}

TEST(ModulationAxes, WindowCorrectionAtFortyEightKilohertz) {
    // Arguments are modulation frequencies in Hz scaled by 2048 / 48000. The correction grows with
    // frequency, from 1.00072 at 1 Hz to 2.17054 at 32 Hz.
    const float scale = 2048.0f / 48000.0f;
    EXPECT_NEAR(window_response_correction(1.0f * scale), 1.00072f, 2e-5f);
    EXPECT_NEAR(window_response_correction(4.0f * scale), 1.01158f, 2e-5f);
    EXPECT_NEAR(window_response_correction(16.0f * scale), 1.20474f, 2e-5f);
    EXPECT_NEAR(window_response_correction(32.0f * scale), 2.17054f, 2e-5f);
    EXPECT_FLOAT_EQ(window_response_correction(0.0f), 1.0f);
    // Far beyond the tested range the expected value is 1 / 0.3.
    EXPECT_FLOAT_EQ(window_response_correction(5.0f), 1.0f / 0.3f);
}

// Fills one ear's histories as `push_specific_loudness` would over 256 hops, with the
// excitation of every band swinging by `depth_db` at `modulation_hz`.
void fill_histories(ModulationBlock& block, float hop_rate_hz, float modulation_hz, float depth_db,
                    float loudness_sone) {
    std::vector<float> excitation(240);
    std::vector<float> loudness(240);
    for (std::size_t hop = 0; hop < kModulationHistoryHops; ++hop) {
        const float t = static_cast<float>(hop) / hop_rate_hz;
        const float swing = std::sin(2.0f * std::numbers::pi_v<float> * modulation_hz * t);
        // Excitation swings ±depth_db / 2 around 60 dB and loudness ±50% around loudness_sone,
        // alike in all 240 bands.
        std::fill(excitation.begin(), excitation.end(), 60.0f + depth_db * 0.5f * swing);
        std::fill(loudness.begin(), loudness.end(), loudness_sone * (1.0f + 0.5f * swing));
        for (auto& state : block.states) {
            // Both ears get the same data. Only the first call passes true; after it primed is set
            // and the write column advances round the ring.
            state.push_specific_loudness(excitation, loudness, 10, !block.primed, block.write_col);
        }
        block.primed = true;
        block.write_col = (block.write_col + 1) % kModulationHistoryHops;
    }
}

TEST(ModulationBlock, FirstPushFillsEveryColumnAndReturnsTheTotal) {
    ModulationBlock block(48000.0f, 512);
    std::vector<float> excitation(240, 40.0f);
    std::vector<float> loudness(240, 0.5f);
    const float total = block.states[0].push_specific_loudness(excitation, loudness, 10, true, 0);
    // The fourth argument true marks a first push. The expected total 12 equals the 240 loudness
    // values of 0.5 summed (120), divided by the 10 passed.
    EXPECT_FLOAT_EQ(total, 12.0f);
    for (float value : block.states[0].total_history) EXPECT_FLOAT_EQ(value, 12.0f);
    for (float value : block.states[0].excitation_history) EXPECT_FLOAT_EQ(value, 40.0f);
    // A constant history has no modulation and no pulse.
    const ModulationResult result = fluctuation_strength(block, 0);
    EXPECT_EQ(result.fluctuation, 0.0f);
    EXPECT_EQ(result.pulse_hz, 0.0f);
    EXPECT_EQ(result.pulse_clarity, 0.0f);
    // 24 bands × 87 modulation bins; the peak check below reads the first 87 values as one band's
    // spectrum.
    ASSERT_EQ(result.band_spectra->size(), 24u * 87u);
    for (float value : *result.band_spectra) EXPECT_EQ(value, 0.0f);
}

TEST(ModulationBlock, SlowSwingGivesFluctuationAndAPulseAtItsRate) {
    const float hop_rate = 48000.0f / 512.0f;
    ModulationBlock block(48000.0f, 512);
    const float modulation_hz = 16.0f * modulation_step_hz(48000.0f, 512);  // on bin 16, about 5.9 Hz
    fill_histories(block, hop_rate, modulation_hz, 20.0f, 1.0f);
    const ModulationResult result = fluctuation_strength(block, 1);
    EXPECT_GT(result.fluctuation, 0.0f);
    EXPECT_NEAR(result.pulse_hz, modulation_hz, 1e-3f);
    EXPECT_GT(result.pulse_clarity, 0.5f);
    // The band spectrum peaks at the modulation bin.
    const std::vector<float>& spectra = *result.band_spectra;
    const std::size_t bins = block.modulation_axis->size();
    const auto peak = std::max_element(spectra.begin(), spectra.begin() + static_cast<std::ptrdiff_t>(bins));
    // The axis starts at one step, so 16 steps sit at index 15 of the first band's spectrum.
    EXPECT_EQ(peak - spectra.begin(), 15);
}

TEST(ModulationBlock, QuietBandsContributeNothingEvenWhenTheirExcitationSwings) {
    ModulationBlock block(48000.0f, 512);
    // Per-band loudness of 0.0005 sone with a 20 dB excitation swing must still give zero
    // fluctuation and all-zero spectra.
    fill_histories(block, 48000.0f / 512.0f, 4.0f, 20.0f, 0.0005f);
    const ModulationResult result = fluctuation_strength(block, 0);
    EXPECT_EQ(result.fluctuation, 0.0f);
    for (float value : *result.band_spectra) EXPECT_EQ(value, 0.0f);
}

}  // namespace
}  // namespace corvanite
