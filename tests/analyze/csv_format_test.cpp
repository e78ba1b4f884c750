/*
 * Tests the CSV text helpers. format_fixed rounds the exact binary value with ties to even and
 * spells non-finite values, format_f32_shortest prints the shortest digits in positional form, and
 * comment_block builds six newline-ended lines. feature_header and append_feature_row give the
 * 70-column header and one row per hop, built from HopMeasures and an AnalysisFrame.
 */
#include "analyze/csv_format.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analyze/feature_columns.hpp"

namespace corvanite::analyze {
namespace {

// 0.125 and 0.375 are exact in binary, so they are true ties and round to an even last digit.
// 2.675 is stored just below, so it rounds down, and the float 0.1f shows its own stored value.
// 1e21 is written out in full.
TEST(CsvFormat, FixedDecimalsRoundTheExactBinaryValueTiesToEven) {
    EXPECT_EQ(format_fixed(0.125, 2), "0.12");   // exact tie: even digit
    EXPECT_EQ(format_fixed(0.375, 2), "0.38");
    EXPECT_EQ(format_fixed(0.1f, 10), "0.1000000015");  // the f32 value, not 0.1
    EXPECT_EQ(format_fixed(2.675, 2), "2.67");   // 2.67499999... in binary
    EXPECT_EQ(format_fixed(96.0, 2), "96.00");
    EXPECT_EQ(format_fixed(1e21, 1), "1000000000000000000000.0");
    EXPECT_EQ(format_fixed(7.0, 0), "7");
    EXPECT_EQ(format_fixed(-1.5, 3), "-1.500");
    EXPECT_EQ(format_fixed(std::numeric_limits<double>::quiet_NaN(), 4), "NaN");
    EXPECT_EQ(format_fixed(std::numeric_limits<double>::infinity(), 4), "inf");
    EXPECT_EQ(format_fixed(-std::numeric_limits<double>::infinity(), 4), "-inf");
}

// Output never uses an exponent: 2^32 prints all ten digits, and whole values carry no ".0".
TEST(CsvFormat, ShortestF32IsPositionalWithoutTrailingZeros) {
    EXPECT_EQ(format_f32_shortest(96.0f), "96");
    EXPECT_EQ(format_f32_shortest(100.5f), "100.5");
    EXPECT_EQ(format_f32_shortest(0.1f), "0.1");
    EXPECT_EQ(format_f32_shortest(22050.0f), "22050");
    EXPECT_EQ(format_f32_shortest(4294967296.0f), "4294967296");
    EXPECT_EQ(format_f32_shortest(-3.25f), "-3.25");
}

TEST(CsvFormat, CommentBlockHasSixLines) {
    // The sound field and presentation strings appear verbatim, and 93.5 appears without trailing
    // zeros.
    const std::string block = comment_block("diffuse", "stereo channels as ear signals", 93.5f);
    EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 6);
    EXPECT_NE(block.find("\n# sound_field: diffuse\n# presentation: stereo channels as ear signals\n"
                         "# calibration: full-scale sine = 93.5 dB SPL (virtual anchor)\n"),
              std::string::npos);
}

TEST(FeatureColumns, HeaderIsTheSeventyNamesInOrder) {
    // An exact string: adding, removing, renaming or reordering a column fails here, and rows must
    // follow the same order.
    EXPECT_EQ(feature_header(),
              "hop,sample_index,time_s,rms_left,rms_right,spl_left_db,spl_right_db,momentary_lufs,short_term_lufs,"
              "onset_left,onset_right,onset_mono,centroid_left_hz,centroid_right_hz,rolloff_left_hz,rolloff_right_hz,"
              "flatness_left,flatness_right,sone_left,sone_right,phon_left,phon_right,sharpness_left_acum,"
              "sharpness_right_acum,n5_left_sone,n5_right_sone,n95_left_sone,n95_right_sone,tuning_offset_left_cents,"
              "tuning_offset_right_cents,tuning_confidence_left,tuning_confidence_right,dissonance_norm_left,"
              "dissonance_norm_right,tuning_fit_left,tuning_fit_right,dissonance_confidence_left,"
              "dissonance_confidence_right,pitch_left_hz,pitch_right_hz,pitch_salience_left,pitch_salience_right,"
              "pitch_confidence_left,pitch_confidence_right,tonality_left_tuhms,tonality_right_tuhms,"
              "tonality_avg_left_tuhms,tonality_avg_right_tuhms,tonality_ewma_left_tuhms,tonality_ewma_right_tuhms,"
              "tonality_dominant_left_hz,tonality_dominant_right_hz,fluctuation_left_vacil,fluctuation_right_vacil,"
              "pulse_clarity_left,pulse_clarity_right,pulse_left_hz,pulse_right_hz,roughness_asper_left,"
              "roughness_asper_right,sharpness_aures_left_acum,sharpness_aures_right_acum,pa_left,pa_right,"
              "vibrato_rate_left_hz,vibrato_rate_right_hz,vibrato_depth_left_cents,vibrato_depth_right_cents,"
              "glide_left_cents_s,glide_right_cents_s");
}

TEST(FeatureColumns, RowOfAFrameWithoutRecords) {
    // Only hop, sample index, time and SPL are set; everything else keeps its default value.
    HopMeasures measures;
    measures.hop = 3;
    measures.sample_index = 2048;
    measures.time_s = 2048.0 / 48000.0;
    measures.spl_left_db = 96.0f;
    measures.spl_right_db = -20.0f;
    AnalysisFrame frame;
    std::string text;
    append_feature_row(text, HopFeatures{measures, frame});
    // 69 commas mean 70 fields, one per header name.
    EXPECT_EQ(std::count(text.begin(), text.end(), ',') + 1, 70);
    // Absent broadcast loudness: two empty fields after the SPL columns; absent records read 0.
    EXPECT_TRUE(text.starts_with("3,2048,0.042667,0.000000,0.000000,96.00,-20.00,,,0.0000,")) << text;
    EXPECT_TRUE(text.ends_with(",0.00,0.00\n"));

    // With broadcast loudness present but only short-term set, the momentary field stays empty and
    // short-term prints with 3 decimals; onset_mono lands in the third onset column.
    frame.broadcast_loudness.emplace();
    frame.broadcast_loudness->short_term_lufs = -23.0f;
    frame.onset_mono = 0.5f;
    text.clear();
    append_feature_row(text, HopFeatures{measures, frame});
    EXPECT_NE(text.find(",96.00,-20.00,,-23.000,0.0000,0.0000,0.5000,"), std::string::npos) << text;
}

}  // namespace
}  // namespace corvanite::analyze
