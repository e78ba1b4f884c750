/*
 * Tests parse_analyze_options and default_features_path. The parser returns either options or an
 * error, whose message() is the top-level text and whose chain() adds the causes. The tests check
 * derived output paths, value parsing with repeated options and positionals, defaults, and the
 * exact message for each refusal.
 */
#include "analyze/analyze_options.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite::analyze {
namespace {

using Args = std::vector<std::string>;

TEST(AnalyzeOptions, DefaultOutputPathReplacesTheExtension) {
    // Whatever the extension and its case, it is replaced by ".features.csv". A name with no
    // extension, or only a leading dot, gets the suffix appended, and a dot in a folder name does
    // not count.
    const std::pair<const char*, const char*> cases[] = {
        {"take.wav", "take.features.csv"},
        {"dir/take.WAV", "dir/take.features.csv"},
        {"a.b.wav", "a.b.features.csv"},
        {"noext", "noext.features.csv"},
        {".hidden", ".hidden.features.csv"},
        {"dir.d/file", "dir.d/file.features.csv"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(default_features_path(in).string(), out) << in;
    }
}

TEST(AnalyzeOptions, ValuesAndPositionals) {
    // The first positional is the input and the second the output; options may sit before, between
    // or after them.
    auto o = parse_analyze_options(Args{"--sound-field", "diffuse", "in.wav", "--mono-mode", "source", "out.csv",
                                        "--full-scale-sine-db", "-3.5e1", "--specific-loudness-csv", "--s.csv",
                                        "--bark-matrix-left-csv", "l.csv", "--bark-matrix-right-csv", "r.csv",
                                        "--sound-field", "free"});
    ASSERT_TRUE(o.has_value()) << o.error().chain();
    EXPECT_EQ(o->input, "in.wav");
    EXPECT_EQ(o->features_csv, "out.csv");
    EXPECT_FALSE(o->diffuse_field);  // repeated option: the later value
    EXPECT_EQ(o->mono_mode, MonoMode::Source);
    EXPECT_EQ(o->full_scale_sine_db, -35.0f);
    EXPECT_EQ(o->specific_loudness_csv, "--s.csv");  // a value may begin with "--"
    EXPECT_EQ(o->bark_matrix_left_csv, "l.csv");
    EXPECT_EQ(o->bark_matrix_right_csv, "r.csv");
    // "-" is accepted as an input name and gets the usual derived output; 96 dB and DualMono are
    // the defaults.
    auto d = parse_analyze_options(Args{"-"});
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->features_csv, "-.features.csv");
    EXPECT_EQ(d->full_scale_sine_db, 96.0f);
    EXPECT_EQ(d->mono_mode, MonoMode::DualMono);
}

TEST(AnalyzeOptions, RefusalsReportTheFirstOffendingArgument) {
    const std::string usage(kAnalyzeUsage);
    // Each refusal names its first problem: with no input, the usage text alone. A flag at the end
    // names what it needs. The word after a flag is taken as its value even when it starts with
    // "--". A third positional is refused before a later unknown flag is seen.
    const std::pair<Args, std::string> cases[] = {
        {{}, usage},
        {{"--sound-field", "free"}, usage},
        {{"--bogus", "in.wav"}, "unknown flag --bogus"},
        {{"in.wav", "--sound-field"}, "--sound-field requires free|diffuse"},
        {{"in.wav", "--full-scale-sine-db"}, "--full-scale-sine-db requires a value"},
        {{"in.wav", "--mono-mode"}, "--mono-mode requires source|dual-mono"},
        {{"in.wav", "--specific-loudness-csv"}, "--specific-loudness-csv requires a path"},
        {{"in.wav", "--bark-matrix-left-csv"}, "--bark-matrix-left-csv requires a path"},
        {{"in.wav", "--bark-matrix-right-csv"}, "--bark-matrix-right-csv requires a path"},
        {{"in.wav", "--sound-field", "Free"}, "invalid --sound-field value Free (free|diffuse)"},
        {{"--sound-field", "--mono-mode", "in.wav"}, "invalid --sound-field value --mono-mode (free|diffuse)"},
        {{"in.wav", "--mono-mode", "mono"}, "invalid --mono-mode value mono (source|dual-mono)"},
        {{"in.wav", "--full-scale-sine-db", "loud"}, "invalid --full-scale-sine-db value loud"},
        {{"in.wav", "out.csv", "-o"}, "unexpected argument -o\n\n" + usage},
        {{"a.wav", "b.csv", "c.csv", "--bogus"}, "unexpected argument c.csv\n\n" + usage},
    };
    for (const auto& [args, message] : cases) {
        auto parsed = parse_analyze_options(args);
        ASSERT_FALSE(parsed.has_value()) << message;
        EXPECT_EQ(parsed.error().message(), message);
    }
    auto bad_number = parse_analyze_options(Args{"in.wav", "--full-scale-sine-db", "loud"});
    // chain() appends the numeric parser's cause after ": ", while message() above holds only the
    // top-level text.
    EXPECT_EQ(bad_number.error().chain(), "invalid --full-scale-sine-db value loud: invalid float literal");
    // nan parses; the calibration refuses it later.
    EXPECT_TRUE(parse_analyze_options(Args{"in.wav", "--full-scale-sine-db", "nan"}).has_value());
}

}  // namespace
}  // namespace corvanite::analyze
