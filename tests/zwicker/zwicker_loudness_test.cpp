/*
 * Checks the loudness model against reference behaviour: the 1 sone point and doubling per 10 dB
 * at 1 kHz, reported rounding, silence and invalid input, decay after a tone stops, sharpness
 * gating and its reference, diffuse-field corrections, per-bin parameters and outputs, low-band
 * powers, clamp contracts and the precomputed tables. Each test builds a model with fixed rate,
 * hop and calibration, feeds it windowed power spectra of synthetic tones or noise, and repeats
 * compute on one state until the time-dependent smoothing has settled before reading results.
 */
#include "zwicker/zwicker_loudness.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "core/contract.hpp"
#include "short_power_spectrum.hpp"
#include "zwicker/iso532_tables.hpp"

namespace corvanite {
namespace {

using testing::short_power_spectrum;
using testing::sine;
using testing::sine_amplitude_for;

// Shared setup: 48 kHz, 512-sample hops, and a calibration where a full-scale sine reads 96 dB
// SPL; tone_power and the hand-built spectra below all derive their amplitudes from this value.
constexpr float kRate = 48000.0f;
constexpr std::uint64_t kHop = 512;
constexpr float kFullScale = 96.0f;

ZwickerLoudness free_field_model(float full_scale = kFullScale) {
    // Level clamps of -20 and 120 dB around the calibrated levels; -20 is the floor that silent or
    // invalid bands read in the tests below.
    return ZwickerLoudness(PsychoacousticCalibration{-20.0f, 120.0f, full_scale}, SoundField::Free, kRate, kHop);
}

// Runs the model on a stationary spectrum for `hops` hops (about 2 s by default).
void settle(ZwickerLoudness& model, const std::vector<float>& power, ZwickerChannelState& state, int hops = 200,
            bool per_bin = false) {
    // Each call advances the state by one hop, so 200 hops are 200 * 512 / 48000, about 2.13 s of
    // audio; per_bin stays false unless a test needs excitation, mask and audibility.
    for (int i = 0; i < hops; ++i) {
        model.compute(power, std::nullopt, state, per_bin);
    }
}

std::vector<float> tone_power(float frequency_hz, float level_db_spl) {
    // Example: 40 dB SPL gives amplitude 10^((40 - 96) / 20), about 0.00158; 2048 samples fill
    // exactly one analysis frame.
    return short_power_spectrum(sine(frequency_hz, sine_amplitude_for(level_db_spl, kFullScale), kRate, 2048));
}

float phon_from_sone(float sone) {
    // From 1 sone up, each doubling adds 10 phon (2 sone gives 50 phon); below it a power law,
    // with the clamp and small offset keeping pow defined at and near zero.
    return sone >= 1.0f ? 40.0f + 10.0f * std::log2(sone) : 40.0f * std::pow(std::max(sone, 0.0f) + 0.0005f, 0.35f);
}

// The Bark range over which N'(z) holds its maximum (the plateau of the loudest critical band).
std::pair<float, float> peak_range_bark(const ZwickerChannelState& state) {
    const auto& n = state.specific_loudness;
    // Exact equality picks every point that shares the maximum, so a flat plateau yields its whole
    // span; first starts past the end and is lowered by the first match, which exists whenever the
    // array is non-empty.
    const float peak = *std::max_element(n.begin(), n.end());
    std::size_t first = n.size();
    std::size_t last = 0;
    for (std::size_t m = 0; m < n.size(); ++m) {
        if (n[m] == peak) {
            first = std::min(first, m);
            last = m;
        }
    }
    return {specific_loudness_point_bark(first), specific_loudness_point_bark(last)};
}

TEST(ZwickerLoudness, OneKilohertzAtFortyDbIsAboutOneSone) {
    // 1 kHz at 40 dB SPL defines 1 sone and 40 phon, and 1 kHz lies near 8.5 Bark, so the plateau
    // must straddle 8.5 and be centred within 0.3 Bark of it.
    auto model = free_field_model();
    ZwickerChannelState state;
    settle(model, tone_power(1000.0f, 40.0f), state);
    const auto [peak_from, peak_to] = peak_range_bark(state);
    std::printf("1 kHz 40 dB SPL: %.4f sone, %.3f phon, N' peak %.1f ... %.1f Bark\n", state.loudness,
                phon_from_sone(state.loudness), peak_from, peak_to);
    EXPECT_NEAR(state.loudness, 1.0f, 0.1f);
    EXPECT_NEAR(phon_from_sone(state.loudness), 40.0f, 1.5f);
    EXPECT_LE(peak_from, 8.5f);
    EXPECT_GE(peak_to, 8.5f);
    EXPECT_NEAR((peak_from + peak_to) / 2.0f, 8.5f, 0.3f);
}

TEST(ZwickerLoudness, TenDecibelsMoreRoughlyDoubleTheLoudness) {
    for (const float level : {40.0f, 50.0f, 60.0f, 70.0f}) {
        // A fresh model per level; the quiet and loud runs use separate states, so the loud run's
        // smoothing does not start from the quiet result.
        auto model = free_field_model();
        ZwickerChannelState quiet;
        ZwickerChannelState loud;
        settle(model, tone_power(1000.0f, level), quiet);
        settle(model, tone_power(1000.0f, level + 10.0f), loud);
        const float ratio = loud.loudness / quiet.loudness;
        std::printf("1 kHz %g -> %g dB SPL: %.4f -> %.4f sone, ratio %.3f\n", level, level + 10.0f, quiet.loudness,
                    loud.loudness, ratio);
        EXPECT_NEAR(ratio, 2.0f, 0.25f) << level;
    }
}

// Totals round to 0.001 sone up to 16 sone and to 0.01 above; once settled, both smoothed
// values equal the rounded total.
TEST(ZwickerLoudness, TotalsAreRoundedAsTheStandardReports) {
    struct Case {
        float level_db;
        double step;
    };
    for (const Case c : {Case{40.0f, 0.001}, Case{70.0f, 0.001}, Case{80.0f, 0.01}, Case{90.0f, 0.01}}) {
        auto model = free_field_model();
        ZwickerChannelState state;
        // 3000 hops, about 32 s, let both smoothed values settle onto the rounded total, so exact
        // float comparisons can hold.
        settle(model, tone_power(1000.0f, c.level_db), state, 3000);
        const double total = state.smoothed_loudness[1];
        EXPECT_EQ(static_cast<float>(state.smoothed_loudness[0]), static_cast<float>(total));
        // Checks the step choice: the 40 and 70 dB tones must stay at or below 16 sone, the 80 and
        // 90 dB tones above it.
        EXPECT_EQ(c.step == 0.01, total > 16.0) << c.level_db;
        // The total is kept as f32: compare with the f32 of the rounded value.
        EXPECT_EQ(static_cast<float>(total), static_cast<float>(std::round(total / c.step) * c.step)) << c.level_db;
    }
}

TEST(ZwickerLoudness, SilenceGivesZerosAtTheLowestClampLevel) {
    auto model = free_field_model();
    ZwickerChannelState state;
    // 1024 bins, the length short_power_spectrum returns for a 2048-point frame.
    const std::vector<float> silence(1024, 0.0f);
    // Repeated so the zeros must persist across hops rather than hold only for the first one.
    for (int i = 0; i < 3; ++i) {
        model.compute(silence, std::nullopt, state, true);
        for (const float level : state.bands.band_level) {
            EXPECT_EQ(level, -20.0f);  // -240 + 96 + 3.0103 clamped to spl_clamp_min
        }
        for (const float n : state.specific_loudness) {
            EXPECT_EQ(n, 0.0f);
        }
        for (const double u : state.decay_output) {
            EXPECT_EQ(u, 0.0);
        }
        EXPECT_EQ(state.loudness, 0.0f);
        EXPECT_EQ(state.sharpness_din, 0.0f);
        EXPECT_EQ(state.sharpness_aures, 0.0f);
        for (const float a : state.audibility) {
            EXPECT_EQ(a, 0.0f);
        }
    }
    // Without a calibration clamp in reach the band level is exactly -240 + 96 + 3.0103.
    ZwickerLoudness wide(PsychoacousticCalibration{-1000.0f, 1000.0f, kFullScale}, SoundField::Free, kRate, kHop);
    ZwickerChannelState other;
    wide.compute(silence, std::nullopt, other, false);
    // Band 16 is the 1 kHz band. The 3.0103 dB is 10 log10 2: a full-scale sine has mean square
    // 1/2 and reads 96 dB, so a power p reads 10 log10 p + 96 + 3.0103.
    EXPECT_FLOAT_EQ(other.bands.band_level[16], -240.0f + 96.0f + 3.0103f);
    EXPECT_EQ(other.loudness, 0.0f);
}

// NaN, negative and zero powers are floored at 1e-24 before the logarithm.
TEST(ZwickerLoudness, InvalidPowersReadAsSilence) {
    auto model = free_field_model();
    ZwickerChannelState state;
    // Negative powers fill every bin and one NaN sits at bin 40 (about 940 Hz); all must read the
    // -20 dB clamp and give zero loudness.
    std::vector<float> power(1024, -1.0f);
    power[40] = std::numeric_limits<float>::quiet_NaN();
    model.compute(power, std::nullopt, state, true);
    for (const float level : state.bands.band_level) {
        EXPECT_EQ(level, -20.0f);
    }
    EXPECT_EQ(state.loudness, 0.0f);
}

TEST(ZwickerLoudness, SoundStopsAlongTheDecay) {
    auto model = free_field_model();
    ZwickerChannelState state;
    settle(model, tone_power(1000.0f, 70.0f), state);
    const float plateau = state.specific_loudness[84];  // 8.5 Bark
    const std::vector<float> silence(1024, 0.0f);
    // The first silent hop must leave between 5% and 100% of the plateau: the decay is gradual,
    // not an instant drop to zero.
    model.compute(silence, std::nullopt, state, false);
    const float after_one_hop = state.specific_loudness[84];
    EXPECT_GT(after_one_hop, 0.05f * plateau);
    EXPECT_LT(after_one_hop, plateau);
    float previous = after_one_hop;
    float previous_total = state.loudness;
    // Over the next 100 hops, about 1.07 s, neither the point at 8.5 Bark nor the total may ever
    // rise, and the total must end below 0.01 sone with DIN sharpness already zero.
    for (int i = 0; i < 100; ++i) {
        model.compute(silence, std::nullopt, state, false);
        EXPECT_LE(state.specific_loudness[84], previous);
        EXPECT_LE(state.loudness, previous_total);
        previous = state.specific_loudness[84];
        previous_total = state.loudness;
    }
    EXPECT_LT(state.loudness, 0.01f);
    EXPECT_EQ(state.sharpness_din, 0.0f);
}

TEST(ZwickerLoudness, QuietTotalsCarryNoSharpness) {
    auto model = free_field_model();
    ZwickerChannelState state;
    // A 12 dB tone gives a small but non-zero total under 0.1 sone, yet both sharpness values must
    // be exactly zero, so sharpness is withheld for such totals.
    settle(model, tone_power(1000.0f, 12.0f), state);
    EXPECT_GT(state.loudness, 0.0f);
    EXPECT_LT(state.loudness, 0.1f);
    EXPECT_EQ(state.sharpness_din, 0.0f);
    EXPECT_EQ(state.sharpness_aures, 0.0f);
}

// DIN 45692's reference: a critical-band-wide noise at 1 kHz and 60 dB has a sharpness of 1 acum.
TEST(ZwickerLoudness, ReferenceNoiseIsAboutOneAcum) {
    auto model = free_field_model();
    ZwickerChannelState state;
    std::vector<float> power(1024, 0.0f);
    const float bin_hz = kRate / 2048.0f;
    // Bins are 48000 / 2048 = 23.4375 Hz wide, so the band spans bins lround(39.25) = 39 to
    // lround(46.08) = 46, eight bins sharing the power equally.
    const int first = static_cast<int>(std::lround(920.0f / bin_hz));
    const int last = static_cast<int>(std::lround(1080.0f / bin_hz));
    // Inverse of the level mapping: this total power reads 60 dB SPL once the 96 dB calibration
    // and the 3.0103 dB sine offset are added back.
    const float total_power = static_cast<float>(std::pow(10.0, (60.0 - kFullScale - 3.0103) / 10.0));
    for (int k = first; k <= last; ++k) {
        power[k] = total_power / static_cast<float>(last - first + 1);
    }
    settle(model, power, state);
    std::printf("1 kHz critical-band noise 60 dB SPL: %.4f sone, DIN %.4f acum, Aures %.4f acum\n", state.loudness,
                state.sharpness_din, state.sharpness_aures);
    EXPECT_NEAR(state.sharpness_din, 1.0f, 0.1f);
}

TEST(ZwickerLoudness, DiffuseFieldShiftsOnlyTheStandardsBands) {
    ZwickerLoudness free_model(PsychoacousticCalibration{-20.0f, 120.0f, kFullScale}, SoundField::Free, kRate, kHop);
    ZwickerLoudness diffuse_model(PsychoacousticCalibration{-20.0f, 120.0f, kFullScale}, SoundField::Diffuse, kRate, kHop);
    ZwickerChannelState free_state;
    ZwickerChannelState diffuse_state;
    // Pink-ish broadband spectrum: every critical band well above threshold.
    std::vector<float> power(1024);
    for (std::size_t k = 0; k < power.size(); ++k) {
        power[k] = 1e-5f / static_cast<float>(k + 1);
    }
    // A single hop on each model, so both states see the same input history.
    free_model.compute(power, std::nullopt, free_state, false);
    diffuse_model.compute(power, std::nullopt, diffuse_state, false);
    // Band levels must match exactly: the sound-field correction shows up only in the
    // critical-band levels.
    EXPECT_EQ(free_state.bands.band_level, diffuse_state.bands.band_level);
    for (std::size_t c = 0; c < 20; ++c) {
        // Expected shift: none for critical bands 0 and 1, 0.5 dB for band 2, and the DDF table's
        // value from band 3 on; every band must also sit above its LTQ entry so no threshold hides
        // the shift.
        const double expected = c < 2 ? 0.0 : (c == 2 ? 0.5 : static_cast<double>(iso532::DDF[c]));
        const double shift = diffuse_state.bands.critical_band_level[c] - free_state.bands.critical_band_level[c];
        EXPECT_NEAR(shift, expected, 1e-9) << "critical band " << c;
        EXPECT_GT(free_state.bands.critical_band_level[c], static_cast<double>(iso532::LTQ[c])) << c;
    }
    // Critical band 19 is checked again with exact equality: a shift of precisely 4.0 dB.
    EXPECT_EQ(diffuse_state.bands.critical_band_level[19] - free_state.bands.critical_band_level[19], 4.0);

    // A 1 kHz tone (critical band 8, DDF 3 dB) is louder in a diffuse field.
    ZwickerChannelState tone_free;
    ZwickerChannelState tone_diffuse;
    settle(free_model, tone_power(1000.0f, 60.0f), tone_free);
    settle(diffuse_model, tone_power(1000.0f, 60.0f), tone_diffuse);
    std::printf("1 kHz 60 dB SPL: free %.4f sone, diffuse %.4f sone\n", tone_free.loudness, tone_diffuse.loudness);
    EXPECT_GT(tone_diffuse.loudness, tone_free.loudness * 1.1f);
}

TEST(ZwickerLoudness, LowBinsTakeTheLowestCriticalBands) {
    // Expected results per frequency: the low band index if any, the threshold and band
    // adaptation, and the diffuse-field level correction; the free-field correction is always
    // zero.
    struct Case {
        float frequency_hz;
        std::optional<unsigned> low_band;
        float threshold;
        float adaptation;
        float diffuse_correction;
    };
    for (const Case c : {
             // Thresholds step with frequency: 30 dB up to 80 Hz, 18 dB at 100 and 160 Hz, 12 dB
             // at 200 and 281.8 Hz, and only these last two carry a 0.5 dB diffuse correction; 5
             // Hz, below every band, still maps to band 0.
             Case{25.0f, 0u, 30.0f, -0.25f, 0.0f},
             Case{50.0f, 3u, 30.0f, -0.25f, 0.0f},
             Case{80.0f, 5u, 30.0f, -0.25f, 0.0f},
             Case{100.0f, 6u, 18.0f, -0.6f, 0.0f},
             Case{160.0f, 8u, 18.0f, -0.6f, 0.0f},
             Case{200.0f, 9u, 12.0f, -0.8f, 0.5f},
             Case{281.8f, 10u, 12.0f, -0.8f, 0.5f},
             Case{5.0f, 0u, 30.0f, -0.25f, 0.0f},
         }) {
        const auto [free_p, z] = ZwickerLoudness::bin_params(c.frequency_hz, false);
        const auto [diffuse_p, z2] = ZwickerLoudness::bin_params(c.frequency_hz, true);
        EXPECT_EQ(free_p.low_band, c.low_band) << c.frequency_hz;
        EXPECT_EQ(free_p.threshold, c.threshold) << c.frequency_hz;
        EXPECT_EQ(free_p.band_adaptation, c.adaptation) << c.frequency_hz;
        EXPECT_EQ(free_p.level_correction, 0.0f) << c.frequency_hz;
        EXPECT_EQ(diffuse_p.level_correction, c.diffuse_correction) << c.frequency_hz;
        // The Bark position does not depend on the sound field.
        EXPECT_EQ(z, z2);
    }
    // Zero, negative and NaN frequencies get no low band, Bark 0, and the 30 dB row's values.
    for (const float f : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const auto [p, z] = ZwickerLoudness::bin_params(f, true);
        EXPECT_FALSE(p.low_band.has_value());
        EXPECT_EQ(z, 0.0f);
        EXPECT_EQ(p.threshold, 30.0f);
        EXPECT_EQ(p.band_adaptation, -0.25f);
        EXPECT_EQ(p.level_correction, 0.0f);
    }
    // The edge of the top low band lies between 281.8 Hz, still inside, and 281.9 Hz, already
    // outside.
    const auto [above, z_above] = ZwickerLoudness::bin_params(281.9f, false);
    EXPECT_FALSE(above.low_band.has_value());
    EXPECT_NEAR(z_above, 2.749f, 0.001f);
    const auto [tone, z_tone] = ZwickerLoudness::bin_params(1000.0f, false);
    EXPECT_NEAR(z_tone, 8.51f, 0.01f);
    EXPECT_NEAR(tone.threshold, 3.03f, 0.005f);  // between the midpoints 7.25 (4 dB) and 8.55 Bark (3 dB)
}

TEST(ZwickerLoudness, PerBinOutputsMarkTheToneAudible) {
    auto model = free_field_model();
    ZwickerChannelState state;
    // Cleared first so the size check shows that compute itself sizes the audibility vector.
    state.audibility.clear();
    const auto power = tone_power(1000.0f, 60.0f);
    settle(model, power, state, 200, true);
    ASSERT_EQ(state.audibility.size(), kZwickerBinCount);
    // 1000 / 23.4375 is about 42.67, so the tone's bin is 43.
    const std::size_t tone_bin = static_cast<std::size_t>(std::lround(1000.0f / (kRate / 2048.0f)));
    EXPECT_GT(state.audibility[tone_bin], 0.95f);
    EXPECT_EQ(state.audibility[430], 0.0f);  // about 10 kHz: nothing there
    EXPECT_EQ(state.audibility[0], 0.0f);
    // Invariants at every specific-loudness point: excitation at least the threshold in quiet, and
    // mask at least the minimum excitation and no more than 6 dB below the excitation.
    for (std::size_t m = 0; m < kSpecificLoudnessPoints; ++m) {
        EXPECT_GE(state.excitation[m], model.ltq_z()[m]);
        EXPECT_GE(state.mask[m], model.min_excitation()[m]);
        EXPECT_GE(state.mask[m], state.excitation[m] - 6.0f);
    }
    const float peak_excitation = *std::max_element(state.excitation.begin(), state.excitation.end());
    std::printf("1 kHz 60 dB SPL: peak excitation %.2f dB\n", peak_excitation);
    EXPECT_NEAR(peak_excitation, 60.0f, 3.0f);

    // A shorter spectrum leaves the bins beyond it at 0.
    std::vector<float> half(power.begin(), power.begin() + 512);
    model.compute(half, std::nullopt, state, true);
    EXPECT_GT(state.audibility[tone_bin], 0.95f);
    // Bins 512 and above are zeroed, not left over from the previous full-length call.
    for (std::size_t k = 512; k < kZwickerBinCount; ++k) {
        EXPECT_EQ(state.audibility[k], 0.0f);
    }
}

// Excitation, mask and audibility are written only by calls that ask for them.
TEST(ZwickerLoudness, PerBinOutputsKeepTheirLastValues) {
    auto model = free_field_model();
    ZwickerChannelState state;
    // 20 hops with per-bin outputs on; the following per_bin = false call on silence must leave
    // excitation and audibility unchanged.
    settle(model, tone_power(1000.0f, 60.0f), state, 20, true);
    const auto excitation = state.excitation;
    const auto audibility = state.audibility;
    const std::vector<float> silence(1024, 0.0f);
    model.compute(silence, std::nullopt, state, false);
    EXPECT_EQ(state.excitation, excitation);
    EXPECT_EQ(state.audibility, audibility);
}

TEST(ZwickerLoudness, LowBandPowersReplaceTheSpectralEstimates) {
    auto model = free_field_model();
    ZwickerChannelState from_spectrum;
    ZwickerChannelState from_bank;
    // The same 50 Hz tone goes to both states; only from_bank also gets band means.
    const auto power = tone_power(50.0f, 70.0f);
    std::array<float, kLowBandCount> means{};
    const float amplitude = sine_amplitude_for(70.0f, kFullScale);
    means[3] = amplitude * amplitude / 2.0f;  // the 50 Hz band holds the whole tone
    for (int i = 0; i < 200; ++i) {
        model.compute(power, std::nullopt, from_spectrum, false);
        model.compute(power, means, from_bank, false);
    }
    // With mean power A^2 / 2 the band level is exactly 70 dB: 10 log10(10^(-2.6) / 2) + 96 +
    // 3.0103 = 70. Band 5, given zero in the means, reads the -20 dB clamp whatever the spectrum
    // holds there.
    EXPECT_FLOAT_EQ(from_bank.bands.band_level[3], 70.0f);
    EXPECT_EQ(from_bank.bands.band_level[5], -20.0f);
    std::printf("50 Hz 70 dB SPL: %.4f sone from the spectrum, %.4f sone from band powers\n", from_spectrum.loudness,
                from_bank.loudness);
    EXPECT_GT(from_bank.loudness, 0.5f);
}

TEST(ZwickerLoudness, ReversedOrNaNClampBoundsStop) {
    // Reversed bounds or a NaN on either side must stop construction; equal bounds are allowed.
    for (const auto& [lo, hi] : {std::pair{60.0f, 50.0f}, std::pair{std::nanf(""), 120.0f}, std::pair{-20.0f, std::nanf("")}}) {
        EXPECT_THROW(ZwickerLoudness(PsychoacousticCalibration{lo, hi, kFullScale}, SoundField::Free, kRate, kHop), ContractStop);
    }
    EXPECT_NO_THROW(ZwickerLoudness(PsychoacousticCalibration{50.0f, 50.0f, kFullScale}, SoundField::Free, kRate, kHop));
}

TEST(ZwickerLoudness, TablesCoverTheSpectrum) {
    const auto model = free_field_model();
    // Bin 0 maps to the first specific-loudness point and bin 1023 to point 239.
    EXPECT_EQ(model.z_index()[0], 0);
    EXPECT_EQ(model.z_index()[1023], 239);
    std::size_t previous_first = 0;
    // Every band must have weights, and bands must start at non-decreasing bins.
    for (const auto& band : model.band_weights()) {
        EXPECT_FALSE(band.weights.empty());
        EXPECT_GE(band.first_bin, previous_first);
        previous_first = band.first_bin;
    }
    // The 1 kHz band's weights sum to about its bandwidth in bins (0.23 * 1000 Hz / 23.4 Hz).
    float sum = 0.0f;
    for (const float w : model.band_weights()[16].weights) {
        sum += w;
    }
    // 231.6 Hz over 23.4375 Hz per bin is about 9.88 bins.
    EXPECT_NEAR(sum, 231.6f / (kRate / 2048.0f), 0.3f);
    // Bin 50, about 1.17 kHz, has no threshold of its own: it reads minus infinity.
    EXPECT_EQ(model.bin_threshold()[50], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(model.bin_threshold()[5], 18.0f);  // 117 Hz: the threshold of critical band 1
    EXPECT_GT(model.bin_threshold()[0], 100.0f);  // 0 Hz: far below the tables, Terhardt's threshold rules
}

}  // namespace
}  // namespace corvanite
