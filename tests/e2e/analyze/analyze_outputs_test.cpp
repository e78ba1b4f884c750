// The files `corvanite analyze` writes: layout, comment lines and file handling.

#include <fstream>

#include "e2e/analyze/analyze_support.hpp"

namespace corvanite::e2e {
namespace {

// Each test gets a fresh home folder and working folder.
class AnalyzeOutputs : public ::testing::Test {
protected:
    TempDir home_;
    TempDir work_;
};

TEST_F(AnalyzeOutputs, AFileShorterThanOneHopGivesHeadersOnly) {
    // A line feed in the input's name must not start a row of its own.
    const fs::path input = work_ / "short\nname.wav";
    corvanite::testing::write_wav(input, 48000, 2, WavEncoding::S16, 300, corvanite::testing::noise(0.1));
    const fs::path features = work_ / "f.csv";
    const fs::path stationary = work_ / "s.csv";
    const fs::path left = work_ / "l.csv";
    const fs::path right = work_ / "r.csv";
    const auto run = run_analyze({input.string(), features.string(), "--specific-loudness-csv", stationary.string(),
                                  "--bark-matrix-left-csv", left.string(), "--bark-matrix-right-csv", right.string()},
                                 home_);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, "");

    // The expected six comment lines for the defaults: free field, stereo text and a full-scale
    // sine of 96 dB, shared by all four files.
    const auto block = comment_block("free", kStereoText, "96");
    const auto feature_lines = split_lines(read_file(features));
    // Six comment lines and the 70-column header row, with no data rows.
    ASSERT_EQ(feature_lines.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(feature_lines.begin(), feature_lines.begin() + 6), block);
    EXPECT_EQ(fields_of(feature_lines[6]).size(), 70u);
    EXPECT_TRUE(feature_lines[6].starts_with("hop,sample_index,time_s,rms_left,"));
    EXPECT_TRUE(feature_lines[6].ends_with(",glide_left_cents_s,glide_right_cents_s"));

    // The line feed in the name is written as the two characters backslash and n.
    const std::string escaped_input = (work_.path() / "short\\nname.wav").string();
    const auto s = split_lines(read_file(stationary));
    // A title line, the six-line block, the input line, the header and 240 Bark rows from 0.1 to
    // 24.0 in steps of 0.1, all zero for so short an input.
    ASSERT_EQ(s.size(), 1u + 6u + 1u + 1u + 240u);
    EXPECT_EQ(s[0], "# Zwicker-style stationary specific loudness (corvanite analyze)");
    EXPECT_EQ(std::vector<std::string>(s.begin() + 1, s.begin() + 7), block);
    EXPECT_EQ(s[7], "# input: " + escaped_input + "; warm hops averaged: 0");
    EXPECT_EQ(s[8], "bark,specific_loudness_left_sone_per_bark,specific_loudness_right_sone_per_bark");
    EXPECT_EQ(s[9], "0.1,0.000000,0.000000");
    EXPECT_EQ(s[11], "0.3,0.000000,0.000000");
    EXPECT_EQ(s.back(), "24.0,0.000000,0.000000");

    for (const auto& [path, ear] : {std::pair{left, "left"}, std::pair{right, "right"}}) {
        const auto m = split_lines(read_file(path));
        // No data rows; the header is time_s followed by the 240 band values.
        ASSERT_EQ(m.size(), 1u + 6u + 1u + 1u);
        EXPECT_EQ(m[0], std::string("# Zwicker-style specific loudness N'(z, t), ") + ear +
                            " channel, sone/Bark (corvanite analyze)");
        EXPECT_EQ(std::vector<std::string>(m.begin() + 1, m.begin() + 7), block);
        EXPECT_EQ(m[7], "# input: " + escaped_input + "; hops: 0");
        const auto header = fields_of(m[8]);
        ASSERT_EQ(header.size(), 241u);
        EXPECT_EQ(header[0], "time_s");
        EXPECT_EQ(header[1], "0.1");
        EXPECT_EQ(header[240], "24.0");
    }

    // Info records after each file, in the order the files are written.
    const auto wrote_features = run.err.find("INFO  corvanite::analyze] analyze: wrote " + features.string() + "\n");
    const auto wrote_stationary = run.err.find("analyze: wrote stationary N'(z) over 0 warm hops to " + stationary.string());
    const auto wrote_left = run.err.find("analyze: wrote 0-hop left-channel N'(z, t) matrix to " + left.string());
    const auto wrote_right = run.err.find("analyze: wrote 0-hop right-channel N'(z, t) matrix to " + right.string());
    // The name is matched only up to its line feed, since the log shows it escaped.
    EXPECT_NE(run.err.find("INFO  corvanite::analyze] analyze: " + input.string().substr(0, input.string().find('\n'))),
              std::string::npos);
    EXPECT_NE(run.err.find("(48000 Hz, 300 samples/channel, full-scale sine = 96 dB SPL)"), std::string::npos);
    ASSERT_NE(wrote_features, std::string::npos);
    ASSERT_NE(wrote_stationary, std::string::npos);
    ASSERT_NE(wrote_left, std::string::npos);
    ASSERT_NE(wrote_right, std::string::npos);
    // The wrote messages must appear in the order features, stationary, left, right.
    EXPECT_LT(wrote_features, wrote_stationary);
    EXPECT_LT(wrote_stationary, wrote_left);
    EXPECT_LT(wrote_left, wrote_right);
    // No temporary files stay behind.
    EXPECT_EQ(listing(work_.path()), (std::set<std::string>{"short\nname.wav", "f.csv", "s.csv", "l.csv", "r.csv"}));
}

TEST_F(AnalyzeOutputs, CommentLinesFollowTheOptions) {
    const fs::path mono = work_ / "mono.wav";
    // 100 frames of mono silence; each case writes the default mono.features.csv and the next case
    // replaces it.
    corvanite::testing::write_wav(mono, 44100, 1, WavEncoding::S16, 100, corvanite::testing::silence());
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> block;
    };
    const Case cases[] = {
        {{}, comment_block("free", kStereoText, "96")},
        {{"--mono-mode", "dual-mono"}, comment_block("free", kStereoText, "96")},
        {{"--mono-mode", "source"}, comment_block("free", kMonoSourceText, "96")},
        {{"--sound-field", "diffuse", "--full-scale-sine-db", "100.5"}, comment_block("diffuse", kStereoText, "100.5")},
        {{"--full-scale-sine-db", "+9.40e1"}, comment_block("free", kStereoText, "94")},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {mono.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto run = run_analyze(args, home_);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const FeatureCsv csv = read_feature_csv(work_ / "mono.features.csv");
        EXPECT_EQ(csv.comments, c.block);
        // The column count stays at 70 whatever the options.
        EXPECT_EQ(csv.header.size(), 70u);
    }
}

// A missing extension gets ".features.csv" appended; an existing one is replaced by it.
TEST_F(AnalyzeOutputs, TheDefaultOutputGoesNextToTheInput) {
    corvanite::testing::write_wav(work_ / "take.wav", 48000, 2, WavEncoding::S16, 10, corvanite::testing::silence());
    corvanite::testing::write_wav(work_ / "noext", 48000, 2, WavEncoding::S16, 10, corvanite::testing::silence());
    ASSERT_EQ(run_analyze({(work_ / "take.wav").string()}, home_).exit_status, 0);
    ASSERT_EQ(run_analyze({(work_ / "noext").string()}, home_).exit_status, 0);
    EXPECT_EQ(listing(work_.path()),
              (std::set<std::string>{"take.wav", "take.features.csv", "noext", "noext.features.csv"}));
}

// 100000 bytes of 'x' are written over first; a seven-line result shows that none of the longer
// old content is left at the end.
TEST_F(AnalyzeOutputs, AnEarlierResultIsReplacedWhole) {
    const fs::path input = work_ / "take.wav";
    corvanite::testing::write_wav(input, 48000, 2, WavEncoding::S16, 10, corvanite::testing::silence());
    const fs::path out = work_ / "out.csv";
    { std::ofstream(out) << std::string(100000, 'x'); }
    ASSERT_EQ(run_analyze({input.string(), out.string()}, home_).exit_status, 0);
    EXPECT_EQ(split_lines(read_file(out)).size(), 7u);
}

}  // namespace
}  // namespace corvanite::e2e
