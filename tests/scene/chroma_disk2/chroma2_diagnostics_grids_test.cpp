/*
 * Tests the two diagnostics grid builders, hearing_calibration_rows and percept_diagnostics_rows,
 * which turn a PerceptDiagnostics into fixed arrays of label and value text rows. The tests check
 * the label order, how zero values look, the decimal places, the explicit signs and the trigger
 * marks added on the frames when something was launched. value_of finds a row by its label, so the
 * value checks do not depend on row positions.
 */
#include "scene/chroma_disk2/chroma2_diagnostics_grids.hpp"

#include <string>

#include <gtest/gtest.h>

namespace corvanite {
namespace {

// Templated on N because the two builders return arrays of different lengths. On a missing label
// it records a failure and returns an empty string, so the test goes on checking the other rows.
template <std::size_t N>
std::string value_of(const std::array<panel::GridRow, N>& rows, std::string_view label) {
    for (const auto& row : rows) {
        if (label == row.label) {
            return row.value;
        }
    }
    ADD_FAILURE() << "no row " << label;
    return {};
}

TEST(Chroma2DiagnosticsGrids, RowsInOrder) {
    const PerceptDiagnostics d;
    const char* hearing[] = {"CQT sample", "Raw magnitude sum", "Audible magnitude sum", "Retained magnitude sum",
                             "Routed residue sum", "Effective audibility L / R", "Effective tonal gain L / R",
                             "Warmup aud / tonal", "N5 / exposure", "Effective gain", "Noise target / smooth / final",
                             "Air register / tilt", "Air twinkle rate / depth", "Braces / current / blooms / rays"};
    const auto hearing_rows = hearing_calibration_rows(d);
    // Compares labels position by position, so a reordered row fails here even if its value is
    // right.
    for (std::size_t i = 0; i < hearing_rows.size(); ++i) {
        EXPECT_STREQ(hearing_rows[i].label, hearing[i]);
    }
    const char* percept[] = {"Root Hz / salience",
                             "Root harmonicity / confidence",
                             "Root fusion target / smooth",
                             "Root presence target / smooth",
                             "Root final strength",
                             "Dominant brace brightness / tension",
                             "Dominant brace beat",
                             "Brace final strength",
                             "Onset value / bloom threshold",
                             "Onset mean / std",
                             "Current recurrence / effective σ",
                             "Current threshold / concentration",
                             "Melodic current final strength",
                             "Active bloom bright / density / L↔R",
                             "Onset bloom final strength",
                             "Pulse clarity raw / smooth",
                             "Pulse rate / display fade",
                             "Pulse final signed level",
                             "Roughness asper",
                             "Roughness target / smooth / final",
                             "Sharpness acum / presence",
                             "Temperature target / smooth / final",
                             "Vibrato rate / depth",
                             "Vibrato confidence / display fade",
                             "Ray final strength",
                             "Drawn braces / current events / blooms / rays"};
    const auto percept_rows = percept_diagnostics_rows(d);
    for (std::size_t i = 0; i < percept_rows.size(); ++i) {
        EXPECT_STREQ(percept_rows[i].label, percept[i]);
    }
}

TEST(Chroma2DiagnosticsGrids, ZeroDiagnosticsBeforeTheFirstItem) {
    const PerceptDiagnostics d;
    const auto rows = hearing_calibration_rows(d);
    EXPECT_EQ(value_of(rows, "CQT sample"), "0");
    EXPECT_EQ(value_of(rows, "Raw magnitude sum"), "0.00000");
    // The residue row adds its share as a percentage with one decimal after the five-decimal sum.
    EXPECT_EQ(value_of(rows, "Routed residue sum"), "0.00000 (0.0%)");
    // Shows folded N5 in sone, then the exposure target and the current exposure level joined by
    // an arrow, as the next test traces with 14.5, 1.5 and 1.25.
    EXPECT_EQ(value_of(rows, "N5 / exposure"), "0.00 sone / 0.000 → 0.000");
    // The three air registers use two decimals, and the tilt always carries a sign, even at zero.
    EXPECT_EQ(value_of(rows, "Air register / tilt"), "0.00 0.00 0.00 / +0.00");
}

TEST(Chroma2DiagnosticsGrids, HearingCalibrationValues) {
    PerceptDiagnostics d;
    d.helix.cqt_sample_index = 123456789012;
    d.helix.raw_sum = 12.345678f;
    d.helix.residue_sum = 0.5f;
    d.helix.residue_share = 0.25f;
    d.helix.audibility_left = 0.5f;
    d.helix.audibility_right = 0.125f;
    d.exposure.folded_n5 = 14.5f;
    d.exposure.target = 1.5f;
    d.exposure_level = 1.25f;
    d.air_state.air_register_low = 0.25f;
    d.air_state.air_register_mid = 0.5f;
    d.air_state.air_register_high = 0.75f;
    d.air_state.air_register_tilt = 0.25f;
    d.twinkle.rate_hz = 4.0f;
    d.twinkle.depth = 0.5f;
    // The counts are set in a different order from the one they are shown in, so the expected
    // string below checks that traces are shown second.
    d.drawn.braces = 1;
    d.drawn.blooms = 2;
    d.drawn.traces = 3;
    d.drawn.rays = 4;
    auto rows = hearing_calibration_rows(d);
    // The sample index is printed as a full integer, with no rounding or exponent.
    EXPECT_EQ(value_of(rows, "CQT sample"), "123456789012");
    // Five decimals with rounding: 12.345678 becomes 12.34568.
    EXPECT_EQ(value_of(rows, "Raw magnitude sum"), "12.34568");
    // A residue_share of 0.25 shows as 25.0%.
    EXPECT_EQ(value_of(rows, "Routed residue sum"), "0.50000 (25.0%)");
    EXPECT_EQ(value_of(rows, "Effective audibility L / R"), "0.500 / 0.125");
    EXPECT_EQ(value_of(rows, "N5 / exposure"), "14.50 sone / 1.500 → 1.250");
    EXPECT_EQ(value_of(rows, "Air register / tilt"), "0.25 0.50 0.75 / +0.25");
    EXPECT_EQ(value_of(rows, "Air twinkle rate / depth"), "4.00 Hz / 0.50");
    // Braces, melodic-current events, blooms, rays.
    EXPECT_EQ(value_of(rows, "Braces / current / blooms / rays"), "1 / 3 / 2 / 4");
    // A negative tilt is printed with a minus sign where a positive one gets a plus.
    d.air_state.air_register_tilt = -0.25f;
    rows = hearing_calibration_rows(d);
    EXPECT_EQ(value_of(rows, "Air register / tilt"), "0.25 0.50 0.75 / -0.25");
}

TEST(Chroma2DiagnosticsGrids, PerceptValuesAndTriggerMarks) {
    PerceptDiagnostics d;
    // The candidate supplies Hz, salience, harmonicity and confidence in that order, as the two
    // root rows show; 220.04 is printed to one decimal as 220.0.
    d.root.candidate = {220.04f, 0.5f, 0.75f, 0.25f};
    d.onset.value = 0.0123f;
    d.onset.bloom_threshold = 0.01f;
    // A triggered bloom appends "  TRIGGER", with two spaces, to the onset row.
    d.onsets.bloom_triggered = true;
    d.onsets.current_sigma = 1.6f;
    d.onsets.current_pulse_clarity = 0.3f;
    d.onset.current_threshold = 0.02f;
    d.onsets.last_concentration = 0.5f;
    d.newest_bloom = {0.5f, 0.25f, -0.125f};
    // Rate, depth in cents and confidence; the display fade is left at zero and shows as 0.000.
    d.vibrato = {5.5f, 20.0f, 0.75f};
    d.temperature.displayed_sharpness = 1.25f;
    d.temperature.displayed_loudness = 8.0f;
    d.drawn.braces = 1;
    d.drawn.blooms = 2;
    d.drawn.traces = 3;
    d.drawn.rays = 4;
    auto rows = percept_diagnostics_rows(d);
    EXPECT_EQ(value_of(rows, "Root Hz / salience"), "220.0 / 0.500");
    EXPECT_EQ(value_of(rows, "Root harmonicity / confidence"), "0.750 / 0.250");
    EXPECT_EQ(value_of(rows, "Onset value / bloom threshold"), "0.0123 / 0.0100  TRIGGER");
    // The recurrence shown is the current pulse clarity, followed by the effective sigma.
    EXPECT_EQ(value_of(rows, "Current recurrence / effective σ"), "0.300 / 1.600");
    EXPECT_EQ(value_of(rows, "Current threshold / concentration"), "0.0200 / 0.500");
    // The L↔R bias carries an explicit sign: -0.125 here and +0.125 after the change below.
    EXPECT_EQ(value_of(rows, "Active bloom bright / density / L↔R"), "0.500 / 0.250 / -0.125");
    // Sharpness is read from displayed_sharpness and presence from displayed_loudness, in sone.
    EXPECT_EQ(value_of(rows, "Sharpness acum / presence"), "1.250 / 8.000 sone");
    EXPECT_EQ(value_of(rows, "Vibrato rate / depth"), "5.50 Hz / 20.00 cents");
    EXPECT_EQ(value_of(rows, "Vibrato confidence / display fade"), "0.750 / 0.000");
    EXPECT_EQ(value_of(rows, "Drawn braces / current events / blooms / rays"), "1 / 3 / 2 / 4");

    // The next frame without a launch drops the mark; a current launch shows its own.
    d.onsets.bloom_triggered = false;
    d.onsets.current_triggered = true;
    d.newest_bloom.lr_bias = 0.125f;
    rows = percept_diagnostics_rows(d);
    EXPECT_EQ(value_of(rows, "Onset value / bloom threshold"), "0.0123 / 0.0100");
    EXPECT_EQ(value_of(rows, "Current threshold / concentration"), "0.0200 / 0.500  CURRENT");
    EXPECT_EQ(value_of(rows, "Active bloom bright / density / L↔R"), "0.500 / 0.250 / +0.125");
}

}  // namespace
}  // namespace corvanite
