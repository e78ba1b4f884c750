/*
 * Helpers for end-to-end tests of the analyze command. run_analyze puts the subcommand in front of
 * the arguments and runs the program with a temporary home. The two report checks rebuild the
 * expected standard-error tail from a cause chain and from the log path derived from that same
 * home. read_feature_csv splits an output file into comment lines, a header and data rows, cutting
 * each line at every comma. comment_block and the two presentation strings hold the comment text
 * the CSV is expected to carry.
 */
#pragma once
// Shared helpers of the analyze e2e tests: fixtures, CSV reading, report checks.

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_program.hpp"
#include "support/wav_fixture.hpp"

namespace corvanite::e2e {

namespace fs = std::filesystem;
using corvanite::testing::WavEncoding;

inline ProgramRun run_analyze(std::vector<std::string> args, const TempDir& home) {
    args.insert(args.begin(), "analyze");
    return run_program(args, home.path());
}

inline fs::path log_path_of(const TempDir& home) {
    return home / "localappdata" / "Corvanite" / "logs" / "corvanite.log";
}

// The fatal report that analyze writes to standard error: the chain, the log note and
// the signature, with exit status 1.
inline void expect_fatal_report(const ProgramRun& run, const std::vector<std::string>& chain, const TempDir& home) {
    EXPECT_EQ(run.exit_status, 1);
    std::string expected;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // The first message has no prefix and every later one gets "  caused by: ", so {"a", "b"}
        // gives "a\n  caused by: b\n".
        expected += (i == 0 ? "" : "  caused by: ") + chain[i] + "\n";
    }
    // The log path comes from log_path_of, so it only matches if the program writes its log under
    // the home passed here.
    expected += "\n\nLog file:\n" + log_path_of(home).string() + "\n\ncorvanite 0.1.0\n";
    EXPECT_EQ(after_log_records(run.err), expected);
}

// Like expect_fatal_report, but only the outer messages are fixed; the innermost cause
// (the system's or the library's own words) only has to be there.
inline void expect_fatal_report_prefix(const ProgramRun& run, const std::vector<std::string>& outer,
                                       const TempDir& home) {
    EXPECT_EQ(run.exit_status, 1);
    const auto lines = split_lines(after_log_records(run.err));
    // The count must be strictly greater because at least one inner cause line has to follow the
    // outer ones. Using ASSERT stops the test before lines[outer.size()] is read past the end.
    ASSERT_GT(lines.size(), outer.size()) << run.err;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        EXPECT_EQ(lines[i], (i == 0 ? "" : "  caused by: ") + outer[i]) << run.err;
    }
    EXPECT_TRUE(lines[outer.size()].starts_with("  caused by: ")) << run.err;
    EXPECT_TRUE(after_log_records(run.err).ends_with("\n\nLog file:\n" + log_path_of(home).string() +
                                                     "\n\ncorvanite 0.1.0\n"))
        << run.err;
}

inline std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

inline std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto comma = line.find(',', start);
        // No quoting is handled. An empty line yields one empty field, "a,,b" yields three fields
        // with an empty middle one, and a trailing comma yields a trailing empty field.
        fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// A feature CSV split into its comment lines, header and data rows.
struct FeatureCsv {
    std::vector<std::string> comments;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;

    std::size_t index_of(const std::string& name) const {
        // A missing name returns header.size(), which callers can test against. value() with that
        // index throws std::out_of_range from at().
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    }
    // std::stod throws on an empty field, such as a loudness column that has no value yet.
    double value(std::size_t row, const std::string& name) const { return std::stod(rows.at(row).at(index_of(name))); }
};

inline FeatureCsv read_feature_csv(const fs::path& path) {
    FeatureCsv csv;
    const std::string text = read_file(path);
    // The file must either be empty or end in a newline.
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    for (const auto& line : split_lines(text)) {
        // Lines starting with "#" are collected wherever they appear. The first other line becomes
        // the header and every later one becomes a row.
        if (line.starts_with("#")) {
            csv.comments.push_back(line);
        } else if (csv.header.empty()) {
            csv.header = fields_of(line);
        } else {
            csv.rows.push_back(fields_of(line));
        }
    }
    return csv;
}

// The returned lines follow the order of the CSV's comment block, so the presentation line is
// comments[3].
inline std::vector<std::string> comment_block(const std::string& sound_field, const std::string& presentation,
                                              const std::string& full_scale) {
    return {
        "# model: ISO 532-1 Zwicker-style time-varying approximation (realtime path, not ISO-exact; src/zwicker, "
        "docs/deviation-register.md)",
        "# mode: per-hop short-STFT chain; nonlinear post-masking decay and duration weighting on total loudness "
        "(register row 2)",
        "# sound_field: " + sound_field,
        "# presentation: " + presentation,
        "# calibration: full-scale sine = " + full_scale + " dB SPL (virtual anchor)",
        "# loudness and tonality columns are per channel; no combined/binaural value is computed "
        "(docs/binaural-loudness-design-note.md; deviation row 10)",
    };
}

inline const std::string kStereoText = "stereo channels as ear signals";
inline const std::string kMonoSourceText =
    "single microphone (mono source; right channel silent, not part of the measurement)";

}  // namespace corvanite::e2e
