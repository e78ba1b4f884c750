// Values of the feature CSV checked against outside facts and against the input.

#include <cmath>

#include "e2e/analyze/analyze_support.hpp"

namespace corvanite::e2e {
namespace {

class AnalyzeValues : public ::testing::Test {
protected:
    FeatureCsv analyze(const fs::path& input, std::vector<std::string> options = {}) {
        const fs::path out = work_ / (input.stem().string() + ".csv");
        std::vector<std::string> args = {input.string(), out.string()};
        args.insert(args.end(), options.begin(), options.end());
        const auto run = run_analyze(args, home_);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        return read_feature_csv(out);
    }
    TempDir home_;
    TempDir work_;
};

TEST_F(AnalyzeValues, OneRowPerWholeHopWithItsPositionAndTime) {
    const fs::path input = work_ / "noise.wav";
    corvanite::testing::write_wav(input, 48000, 2, WavEncoding::S16, 48000 + 300, corvanite::testing::noise(0.3));
    const FeatureCsv csv = analyze(input);
    ASSERT_EQ(csv.header.size(), 70u);
    ASSERT_EQ(csv.rows.size(), 94u);  // floor(48300 / 512); the last 172 frames make no hop
    for (std::size_t i = 0; i < csv.rows.size(); ++i) {
        ASSERT_EQ(csv.rows[i].size(), 70u);
        EXPECT_EQ(csv.rows[i][0], std::to_string(i));
        EXPECT_EQ(csv.rows[i][1], std::to_string((i + 1) * 512));
    }
    EXPECT_EQ(csv.rows[0][2], "0.010667");
    EXPECT_EQ(csv.rows[93][2], "1.002667");  // 48128 / 48000
    // Uniform noise of amplitude 0.3 has an RMS of 0.3 / sqrt(3) = 0.1732 (-15.23 dBFS).
    EXPECT_NEAR(csv.value(50, "rms_left"), 0.1732, 0.01);
    EXPECT_NEAR(csv.value(50, "spl_left_db"), 96.0 + 3.0103 + 20.0 * std::log10(0.1732), 0.5);
    EXPECT_NE(csv.rows[50][csv.index_of("rms_left")], csv.rows[50][csv.index_of("rms_right")]);

    const fs::path thousand = work_ / "thousand.wav";
    corvanite::testing::write_wav(thousand, 48000, 2, WavEncoding::S16, 1000, corvanite::testing::noise(0.3));
    EXPECT_EQ(analyze(thousand).rows.size(), 1u);
}

// A full-scale sine is the calibration's anchor: 96 dB SPL by default. The sine
// frequencies fit whole periods into a 512-sample hop, so every hop reads the same.
TEST_F(AnalyzeValues, AFullScaleSineReadsTheCalibrationLevel) {
    struct Case {
        const char* name;
        int rate;
        double frequency_hz;
        WavEncoding encoding;
        double amplitude;
        std::vector<std::string> options;
        const char* spl;
        const char* rms;
    };
    const Case cases[] = {
        {"f32", 48000, 750.0, WavEncoding::F32, 1.0, {}, "96.00", "0.707107"},
        {"s16", 48000, 750.0, WavEncoding::S16, 32767.0 / 32768.0, {}, "96.00", nullptr},
        {"s24_44k", 44100, 689.0625, WavEncoding::S24, 1.0 - 1.0 / 8388608.0, {}, "96.00", "0.707107"},
        {"f64_anchor", 48000, 750.0, WavEncoding::F64, 1.0, {"--full-scale-sine-db", "100"}, "100.00", "0.707107"},
        {"silence", 48000, 750.0, WavEncoding::S16, 0.0, {}, "-20.00", "0.000000"},
        // Half scale reads 6.02 dB lower in every encoding (8-bit below).
        {"s16_half", 48000, 750.0, WavEncoding::S16, 0.5, {}, "89.98", nullptr},
        {"s24_half", 48000, 750.0, WavEncoding::S24, 0.5, {}, "89.98", nullptr},
        {"s32_half", 48000, 750.0, WavEncoding::S32, 0.5, {}, "89.98", nullptr},
        {"f32_half", 48000, 750.0, WavEncoding::F32, 0.5, {}, "89.98", nullptr},
        {"f64_half", 44100, 689.0625, WavEncoding::F64, 0.5, {}, "89.98", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = work_ / (std::string(c.name) + ".wav");
        corvanite::testing::write_wav(input, c.rate, 2, c.encoding, 20 * 512,
                                      corvanite::testing::sine(c.amplitude, c.frequency_hz, c.rate));
        const FeatureCsv csv = analyze(input, c.options);
        ASSERT_EQ(csv.rows.size(), 20u);
        for (const auto& row : csv.rows) {
            EXPECT_EQ(row[csv.index_of("spl_left_db")], c.spl);
            EXPECT_EQ(row[csv.index_of("spl_right_db")], c.spl);
            if (c.rms != nullptr) {
                EXPECT_EQ(row[csv.index_of("rms_left")], c.rms);
            }
        }
    }
    // 8-bit steps of 1/128 leave a small deterministic quantisation error.
    const fs::path u8 = work_ / "u8_half.wav";
    corvanite::testing::write_wav(u8, 48000, 2, WavEncoding::U8, 20 * 512, corvanite::testing::sine(0.5, 750.0, 48000));
    const FeatureCsv csv = analyze(u8);
    ASSERT_EQ(csv.rows.size(), 20u);
    EXPECT_NEAR(csv.value(10, "spl_left_db"), 89.98, 0.05);
}

TEST_F(AnalyzeValues, MonoModesAndExtraChannels) {
    const fs::path mono = work_ / "mono.wav";
    corvanite::testing::write_wav(mono, 48000, 1, WavEncoding::S16, 30 * 512, corvanite::testing::noise(0.5));
    const FeatureCsv dual = analyze(mono);
    ASSERT_EQ(dual.rows.size(), 30u);
    // Both ears receive the same samples: every left column equals its right column.
    for (std::size_t col = 0; col < dual.header.size(); ++col) {
        const std::string& name = dual.header[col];
        const auto at = name.find("left");
        if (at == std::string::npos) {
            continue;
        }
        const std::size_t partner = dual.index_of(name.substr(0, at) + "right" + name.substr(at + 4));
        ASSERT_LT(partner, dual.header.size()) << name;
        for (const auto& row : dual.rows) {
            EXPECT_EQ(row[col], row[partner]) << name;
        }
    }

    const FeatureCsv source = analyze(mono, {"--mono-mode", "source"});
    ASSERT_EQ(source.rows.size(), 30u);
    EXPECT_EQ(source.comments[3], "# presentation: " + kMonoSourceText);
    for (const auto& row : source.rows) {
        EXPECT_EQ(row[source.index_of("rms_right")], "0.000000");
        EXPECT_EQ(row[source.index_of("spl_right_db")], "-20.00");
        EXPECT_EQ(row[source.index_of("rms_left")], dual.rows[&row - &source.rows[0]][dual.index_of("rms_left")]);
    }

    // Channels above 1 are ignored: loud noise on channel 2 changes nothing.
    const fs::path three = work_ / "three.wav";
    corvanite::testing::write_wav(three, 48000, 3, WavEncoding::F32, 10 * 512, [](std::size_t f, int c) {
        return c == 2 ? corvanite::testing::noise(0.9)(f, c) : (c == 0 ? 0.5 : 0.25) * std::sin(f * 0.1);
    });
    const FeatureCsv csv3 = analyze(three);
    ASSERT_EQ(csv3.rows.size(), 10u);
    EXPECT_EQ(csv3.comments[3], "# presentation: " + kStereoText);
    EXPECT_NEAR(csv3.value(5, "rms_left"), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(csv3.value(5, "rms_right"), 0.25 / std::sqrt(2.0), 0.01);
}

// EBU Tech 3341, test 1: a 1 kHz stereo sine at -23 dBFS reads -23.0 LUFS (+-0.1),
// momentary and short-term alike, once their windows are full.
TEST_F(AnalyzeValues, BroadcastLoudnessOfTheEbuReferenceSine) {
    const fs::path input = work_ / "ebu.wav";
    const double amplitude = std::pow(10.0, -23.0 / 20.0);
    corvanite::testing::write_wav(input, 48000, 2, WavEncoding::F32, 5 * 48000,
                                  corvanite::testing::sine(amplitude, 1000.0, 48000));
    const FeatureCsv csv = analyze(input);
    ASSERT_EQ(csv.rows.size(), 468u);
    const std::size_t momentary = csv.index_of("momentary_lufs");
    const std::size_t short_term = csv.index_of("short_term_lufs");
    // Before the first momentary window both fields are empty: three commas in a row.
    EXPECT_EQ(csv.rows[0][momentary], "");
    EXPECT_EQ(csv.rows[0][short_term], "");
    const std::string first_line = split_lines(read_file(work_ / "ebu.csv"))[7];
    EXPECT_NE(first_line.find(csv.rows[0][6] + ",,,"), std::string::npos) << first_line;
    std::size_t first_momentary = csv.rows.size();
    std::size_t first_short_term = csv.rows.size();
    for (std::size_t i = 0; i < csv.rows.size(); ++i) {
        if (!csv.rows[i][momentary].empty() && first_momentary == csv.rows.size()) {
            first_momentary = i;
        }
        if (!csv.rows[i][short_term].empty() && first_short_term == csv.rows.size()) {
            first_short_term = i;
        }
    }
    // 400 ms and 3 s of 48 kHz audio, in hops of 512 samples.
    EXPECT_NEAR(static_cast<double>(first_momentary), 400.0 * 48.0 / 512.0, 2.0);
    EXPECT_NEAR(static_cast<double>(first_short_term), 3000.0 * 48.0 / 512.0, 2.0);
    EXPECT_TRUE(csv.rows[first_momentary][short_term].empty());
    EXPECT_NEAR(csv.value(467, "momentary_lufs"), -23.0, 0.1);
    EXPECT_NEAR(csv.value(467, "short_term_lufs"), -23.0, 0.1);
    EXPECT_EQ(csv.rows[467][momentary].size() - csv.rows[467][momentary].find('.'), 4u);  // three decimals
}

// A 1 kHz tone at 40 dB SPL is the reference of the hearing-model units: 1 sone and
// 40 phon of loudness (ISO 532-1) and 1 tu_HMS of tonality (ECMA-418-2) in both ears.
// Its specific loudness peaks at the tone's critical-band rate, 8.5 Bark, and
// integrates over the Bark scale to the total loudness.
TEST_F(AnalyzeValues, TheOneKilohertzReferenceToneAtFortyDbSpl) {
    const fs::path input = work_ / "reference.wav";
    // A full-scale sine is 96 dB SPL, so 40 dB SPL is an amplitude of 10^(-56/20).
    corvanite::testing::write_wav(input, 48000, 2, WavEncoding::F32, 4 * 48000,
                                  corvanite::testing::sine(std::pow(10.0, -56.0 / 20.0), 1000.0, 48000));
    const fs::path stationary = work_ / "stationary.csv";
    const fs::path matrix = work_ / "matrix.csv";
    const FeatureCsv csv = analyze(input, {"--specific-loudness-csv", stationary.string(), "--bark-matrix-left-csv",
                                           matrix.string()});
    ASSERT_EQ(csv.rows.size(), 375u);
    const std::size_t last = csv.rows.size() - 1;
    EXPECT_NEAR(csv.value(last, "sone_left"), 1.0, 0.05);
    EXPECT_NEAR(csv.value(last, "sone_right"), 1.0, 0.05);
    EXPECT_NEAR(csv.value(last, "phon_left"), 40.0, 1.0);

    // The stationary file averages every hop but the first three.
    const auto lines = split_lines(read_file(stationary));
    ASSERT_EQ(lines.size(), 249u);
    EXPECT_EQ(lines[7], "# input: " + input.string() + "; warm hops averaged: 372");
    double integral = 0.0;
    double peak = 0.0;
    double peak_bark = 0.0;
    for (std::size_t k = 9; k < lines.size(); ++k) {
        const auto f = fields_of(lines[k]);
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(f[1], f[2]);
        const double value = std::stod(f[1]);
        integral += 0.1 * value;
        if (value > peak) {
            peak = value;
            peak_bark = std::stod(f[0]);
        }
    }
    EXPECT_NEAR(peak_bark, 8.5, 0.6);
    EXPECT_NEAR(integral, csv.value(last, "sone_left"), 0.05);

    // The matrix has one row per hop, at the same times as the feature rows.
    const auto m = split_lines(read_file(matrix));
    ASSERT_EQ(m.size(), 9u + 375u);
    EXPECT_EQ(m[7], "# input: " + input.string() + "; hops: 375");
    for (std::size_t i = 0; i < 375; ++i) {
        const auto f = fields_of(m[9 + i]);
        ASSERT_EQ(f.size(), 241u);
        ASSERT_EQ(f[0], csv.rows[i][csv.index_of("time_s")]);
        ASSERT_EQ(f[120].size() - f[120].find('.'), 6u);  // five decimals
    }
    EXPECT_NEAR(csv.value(last, "spl_left_db"), 40.0, 0.05);  // 1 kHz fits no whole periods in a hop
    EXPECT_NEAR(csv.value(last, "tonality_left_tuhms"), 1.0, 0.05);
    EXPECT_NEAR(csv.value(last, "tonality_right_tuhms"), 1.0, 0.05);
    EXPECT_NEAR(csv.value(last, "tonality_dominant_left_hz"), 1000.0, 5.0);
}

// The unit of roughness: a 1 kHz tone at 60 dB SPL, fully amplitude-modulated at 70 Hz,
// has a roughness of 1 asper.
TEST_F(AnalyzeValues, TheRoughnessReferenceReadsOneAsper) {
    const fs::path input = work_ / "am.wav";
    const double carrier = std::pow(10.0, (60.0 - 96.0) / 20.0);
    corvanite::testing::write_wav(input, 48000, 2, WavEncoding::F32, 3 * 48000, [carrier](std::size_t f, int) {
        const double t = static_cast<double>(f) / 48000.0;
        return carrier * (1.0 + std::sin(2.0 * std::numbers::pi * 70.0 * t)) *
               std::sin(2.0 * std::numbers::pi * 1000.0 * t);
    });
    const FeatureCsv csv = analyze(input);
    const std::size_t last = csv.rows.size() - 1;
    EXPECT_NEAR(csv.value(last, "roughness_asper_left"), 1.0, 0.1);
    EXPECT_NEAR(csv.value(last, "roughness_asper_right"), 1.0, 0.1);
}

// The first three hops never count as warm: the loudness window is not full yet.
TEST_F(AnalyzeValues, ThreeHopsGiveNoStationaryAverage) {
    for (const auto& [hops, warm] : {std::pair{3, 0}, std::pair{4, 1}}) {
        const fs::path input = work_ / ("hops" + std::to_string(hops) + ".wav");
        corvanite::testing::write_wav(input, 48000, 2, WavEncoding::S16, hops * 512, corvanite::testing::noise(0.5));
        const fs::path stationary = work_ / ("s" + std::to_string(hops) + ".csv");
        const fs::path right = work_ / ("r" + std::to_string(hops) + ".csv");
        const FeatureCsv csv = analyze(input, {"--specific-loudness-csv", stationary.string(),
                                               "--bark-matrix-right-csv", right.string()});
        ASSERT_EQ(csv.rows.size(), static_cast<std::size_t>(hops));
        const auto lines = split_lines(read_file(stationary));
        ASSERT_EQ(lines.size(), 249u);
        EXPECT_EQ(lines[7], "# input: " + input.string() + "; warm hops averaged: " + std::to_string(warm));
        bool any_nonzero = false;
        for (std::size_t k = 9; k < lines.size(); ++k) {
            any_nonzero = any_nonzero || lines[k].substr(lines[k].find(',')) != ",0.000000,0.000000";
        }
        EXPECT_EQ(any_nonzero, warm > 0);
        const auto m = split_lines(read_file(right));
        EXPECT_EQ(m[7], "# input: " + input.string() + "; hops: " + std::to_string(hops));
        EXPECT_EQ(m.size(), 9u + static_cast<std::size_t>(hops));
    }
}

}  // namespace
}  // namespace corvanite::e2e
