#include "analyze/csv_format.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analyze/feature_row.hpp"

namespace corvanite::analyze {
namespace {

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

TEST(CsvFormat, ShortestF32IsPositionalWithoutTrailingZeros) {
    EXPECT_EQ(format_f32_shortest(96.0f), "96");
    EXPECT_EQ(format_f32_shortest(100.5f), "100.5");
    EXPECT_EQ(format_f32_shortest(0.1f), "0.1");
    EXPECT_EQ(format_f32_shortest(22050.0f), "22050");
    EXPECT_EQ(format_f32_shortest(4294967296.0f), "4294967296");
    EXPECT_EQ(format_f32_shortest(-3.25f), "-3.25");
}

TEST(CsvFormat, CommentBlockHasSixLines) {
    const std::string block = comment_block("diffuse", "stereo channels as ear signals", 93.5f);
    EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 6);
    EXPECT_NE(block.find("\n# sound_field: diffuse\n# presentation: stereo channels as ear signals\n"
                         "# calibration: full-scale sine = 93.5 dB SPL (virtual anchor)\n"),
              std::string::npos);
}

TEST(FeatureRow, SeventyColumnsInHeaderAndRows) {
    EXPECT_EQ(std::count(kFeatureHeader.begin(), kFeatureHeader.end(), ',') + 1, 70);
    EXPECT_TRUE(kFeatureHeader.starts_with("hop,sample_index,time_s,"));
    FeatureRow row;
    row.hop = 3;
    row.sample_index = 2048;
    row.time_s = 2048.0 / 48000.0;
    row.spl_db = {96.0, -20.0};
    std::string text;
    append_feature_row(text, row);
    EXPECT_EQ(std::count(text.begin(), text.end(), ',') + 1, 70);
    // Absent broadcast loudness: two empty fields after the SPL columns.
    EXPECT_TRUE(text.starts_with("3,2048,0.042667,0.000000,0.000000,96.00,-20.00,,,0.0000,")) << text;
    EXPECT_TRUE(text.ends_with(",0.00,0.00\n"));
    row.short_term_lufs = -23.0;
    text.clear();
    append_feature_row(text, row);
    EXPECT_NE(text.find(",96.00,-20.00,,-23.000,0.0000,"), std::string::npos) << text;
}

}  // namespace
}  // namespace corvanite::analyze
