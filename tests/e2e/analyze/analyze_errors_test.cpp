// Refusals of `corvanite analyze`: each a clear message in the fatal report, exit
// status 1, and no output left behind.

#include <fstream>
#include <unistd.h>

#include "e2e/analyze/analyze_support.hpp"

namespace corvanite::e2e {
namespace {

// The exact usage line. When no input is named, the cases expect it as the whole message, and
// after a stray positional they expect it below a blank line.
const std::string kUsage =
    "usage: corvanite analyze <input.wav> [output.csv] [--full-scale-sine-db <dB>] [--sound-field <free|diffuse>] "
    "[--mono-mode <source|dual-mono>] [--specific-loudness-csv <path>] [--bark-matrix-left-csv <path>] "
    "[--bark-matrix-right-csv <path>]";

// SetUp writes a 48 kHz stereo 16-bit WAV of 4096 frames as take.wav. home_ is passed to every run
// and every report check, apart from the work folder that the listing inspects.
class AnalyzeErrors : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = work_dir_.path() / "work";
        fs::create_directories(work_);
        input_ = work_ / "take.wav";
        corvanite::testing::write_wav(input_, 48000, 2, WavEncoding::S16, 4096,
                                      corvanite::testing::sine(0.5, 750.0, 48000));
    }
    // Only the input (and what a test put there itself) is left in the folder.
    void expect_no_output(const std::set<std::string>& also = {}) {
        // The whole folder listing is compared, so any leftover temporary or partial output file
        // fails the test.
        std::set<std::string> expected = {"take.wav"};
        expected.insert(also.begin(), also.end());
        EXPECT_EQ(listing(work_), expected);
    }
    TempDir home_;
    TempDir work_dir_;
    fs::path work_;
    fs::path input_;
};

TEST_F(AnalyzeErrors, CommandLineRefusals) {
    const std::string in = input_.string();
    // Each case pairs the arguments with the expected error chain, outermost first. A second
    // entry, as for "9x", is the parser's cause below the flag message. A flag's value is taken
    // literally even when it looks like another flag, and "nan" parses but fails the later
    // calibration check.
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{}, {kUsage}},
        {{"--sound-field", "free"}, {kUsage}},
        {{"--bogus", in}, {"unknown flag --bogus"}},
        {{in, "--sound-field"}, {"--sound-field requires free|diffuse"}},
        {{in, "--sound-field", "Free"}, {"invalid --sound-field value Free (free|diffuse)"}},
        {{in, "--sound-field", "--mono-mode", "source"}, {"invalid --sound-field value --mono-mode (free|diffuse)"}},
        {{in, "--mono-mode", "stereo"}, {"invalid --mono-mode value stereo (source|dual-mono)"}},
        {{in, "--full-scale-sine-db"}, {"--full-scale-sine-db requires a value"}},
        {{in, "--full-scale-sine-db", "9x"}, {"invalid --full-scale-sine-db value 9x", "invalid float literal"}},
        {{in, "--full-scale-sine-db", "nan"},
         {"invalid --full-scale-sine-db calibration: full-scale sine SPL must be finite"}},
        {{in, "--specific-loudness-csv"}, {"--specific-loudness-csv requires a path"}},
        {{in, "--bark-matrix-left-csv"}, {"--bark-matrix-left-csv requires a path"}},
        {{in, "--bark-matrix-right-csv"}, {"--bark-matrix-right-csv requires a path"}},
        // A third positional is refused instead of silently naming a file "-o".
        {{in, "-o", (work_ / "out.csv").string()}, {"unexpected argument " + (work_ / "out.csv").string() + "\n\n" + kUsage}},
    };
    for (const auto& [args, chain] : cases) {
        // The trace shows the last argument, or "(none)" for the empty argument list.
        SCOPED_TRACE(args.empty() ? std::string("(none)") : args.back());
        const auto run = run_analyze(args, home_);
        expect_fatal_report(run, chain, home_);
        expect_no_output();
    }
}

TEST_F(AnalyzeErrors, InputsThatCannotBeAnalysed) {
    // Truncated: the data chunk declares more than the file holds.
    const std::string whole = read_file(input_);
    { std::ofstream(work_ / "cut.wav", std::ios::binary) << whole.substr(0, whole.size() / 2); }
    { std::ofstream(work_ / "text.wav") << "RIFF? no, just text\n"; }
    // Absurd headers: no channels; a data size of almost 2 GiB in a 4 kB file.
    std::string no_channels = whole;
    // Zeroes the two bytes at offsets 22 and 23, the channel-count field of the plain 44-byte
    // header, so the file declares no channels.
    no_channels[22] = 0;
    no_channels[23] = 0;
    { std::ofstream(work_ / "nochannels.wav", std::ios::binary) << no_channels; }
    std::string huge = whole.substr(0, 4096);
    huge[40] = '\xF0';
    huge[41] = '\xFF';
    huge[42] = '\xFF';
    huge[43] = '\x7F';
    { std::ofstream(work_ / "huge.wav", std::ios::binary) << huge; }
    corvanite::testing::write_wav(work_ / "r22050.wav", 22050, 2, WavEncoding::S16, 2048, corvanite::testing::silence());
    corvanite::testing::write_wav(work_ / "r32001.wav", 32001, 2, WavEncoding::S16, 2048, corvanite::testing::silence());
    const std::set<std::string> inputs = {"cut.wav", "text.wav", "nochannels.wav", "huge.wav", "r22050.wav", "r32001.wav"};

    // Every run also names a --specific-loudness-csv path, so the check sees that this second
    // output was never created either. An empty cause checks only the outer message, because the
    // reason below it comes from the parser or the system.
    auto expect_open_failure = [&](const std::string& name, const std::string& cause) {
        SCOPED_TRACE(name);
        const fs::path path = work_ / name;
        const auto run = run_analyze({path.string(), "--specific-loudness-csv", (work_ / "s.csv").string()}, home_);
        if (cause.empty()) {
            expect_fatal_report_prefix(run, {"failed to open " + path.string()}, home_);
        } else {
            expect_fatal_report(run, {"failed to open " + path.string(), cause}, home_);
        }
        expect_no_output(inputs);
    };
    expect_open_failure("missing.wav", "");
    expect_open_failure("text.wav", "");
    expect_open_failure("nochannels.wav", "");
    // 4096 frames × 2 channels × 2 bytes = 16384, the declared size in the message. With a 44-byte
    // header the whole file is 16428 bytes; half of it is 8214, which leaves 8170 data bytes.
    const std::size_t header_bytes = whole.size() - 4096 * 4;  // 44 for a plain PCM header
    expect_open_failure("cut.wav", "the file is truncated: its header declares 16384 bytes of sample data but only " +
                                       std::to_string(whole.size() / 2 - header_bytes) + " are present");
    expect_open_failure("huge.wav", "the file is truncated: its header declares 2147483632 bytes of sample data but "
                                    "only 4052 are present");

    // The two rates fail different checks. 22050 Hz is refused by the roughness/annoyance model,
    // and 32001 Hz by the ratio check of the tonality model.
    const auto slow = run_analyze({(work_ / "r22050.wav").string()}, home_);
    expect_fatal_report(slow,
                        {"input sample rate 22050 Hz is unsupported by the 47-channel roughness/annoyance model; "
                         "resample the WAV to 44.1 or 48 kHz"},
                        home_);
    const auto odd = run_analyze({(work_ / "r32001.wav").string()}, home_);
    expect_fatal_report(odd, {"input sample rate 32001 Hz has no supported ratio for the 48 kHz tonality model"}, home_);
    expect_no_output(inputs);
}

TEST_F(AnalyzeErrors, OutputsMayNotOverwriteTheInputOrEachOther) {
    const std::string before = read_file(input_);
    // "work/./take.wav" differs in text from the input path but names the same file. The message
    // echoes the path as given, and the input bytes must stay unchanged.
    const auto over_input = run_analyze({input_.string(), (work_ / "." / "take.wav").string()}, home_);
    expect_fatal_report(over_input,
                        {"the output path " + (work_ / "." / "take.wav").string() +
                         " is the input file; choose another output path"},
                        home_);
    EXPECT_EQ(read_file(input_), before);

    const fs::path out = work_ / "out.csv";
    // The main output and the right matrix get one path, so the message names it twice. The check
    // runs before any file is written.
    const auto twice = run_analyze({input_.string(), out.string(), "--bark-matrix-left-csv", "m.csv",
                                    "--bark-matrix-right-csv", out.string()},
                                   home_);
    expect_fatal_report(twice,
                        {"the output paths " + out.string() + " and " + out.string() +
                         " name the same file; give each output its own path"},
                        home_);
    expect_no_output();
}

TEST_F(AnalyzeErrors, AnUnwritableOutputFolderFailsBeforeAnythingIsWritten) {
    { std::ofstream(work_ / "plain") << "a file, not a folder"; }
    // One parent is a plain file and one does not exist. For a non-root user, a folder without
    // write permission is added as a third target.
    std::vector<fs::path> targets = {work_ / "plain" / "out.csv", work_ / "absent" / "out.csv"};
    if (::geteuid() != 0) {  // permissions do not stop root
        fs::create_directories(work_ / "locked");
        fs::permissions(work_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        targets.push_back(work_ / "locked" / "out.csv");
    }
    for (const auto& target : targets) {
        SCOPED_TRACE(target.string());
        const auto run = run_analyze({input_.string(), target.string()}, home_);
        expect_fatal_report_prefix(run, {"failed to write " + target.string()}, home_);
        // After the log records are stripped, the first line holds the outer "failed to write",
        // the second the temporary-file step, and the third the system's reason, whose wording
        // varies.
        const auto lines = split_lines(after_log_records(run.err));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], "  caused by: create temporary file in `" + target.parent_path().string() + "`");
        EXPECT_TRUE(lines[2].starts_with("  caused by: ")) << lines[2];
    }
    std::set<std::string> expected = {"take.wav", "plain"};
    if (::geteuid() != 0) {
        expected.insert("locked");
        EXPECT_TRUE(fs::is_empty(work_ / "locked"));
        // Restores the owner's write permission so the locked folder does not block removal of the
        // temporary tree.
        fs::permissions(work_ / "locked", fs::perms::owner_all);
    }
    EXPECT_EQ(listing(work_), expected);
}

TEST_F(AnalyzeErrors, AFailedRunLeavesAnEarlierResultUntouched) {
    // An existing result file must keep its content when a later output in the same run cannot be
    // written.
    const fs::path features = work_ / "take.features.csv";
    { std::ofstream(features) << "earlier result\n"; }
    const fs::path stationary = work_ / "absent" / "s.csv";
    // The stationary output's parent folder does not exist, so the run fails when it creates the
    // temporary file there.
    const auto run = run_analyze({input_.string(), "--specific-loudness-csv", stationary.string()}, home_);
    expect_fatal_report_prefix(run, {"failed to write " + stationary.string()}, home_);
    EXPECT_EQ(read_file(features), "earlier result\n");
    expect_no_output({"take.features.csv"});
}

}  // namespace
}  // namespace corvanite::e2e
