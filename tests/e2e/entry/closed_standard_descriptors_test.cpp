// A command started with standard output or error closed (`corvanite --version >&-`,
// `corvanite analyze a.wav 2>&-`) writes nothing of its own output into the diagnostic
// log, and each record once.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_program.hpp"
#include "support/wav_fixture.hpp"

namespace corvanite::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each case closes the listed descriptors in the child and then checks the log. Closing descriptor
// 1 or 2 lets the next file the program opens take that lowest free number, so output meant for
// the closed stream could land in the log.
TEST(ClosedStandardDescriptors, TheLogHoldsEachRecordOnceAndNoOutputOfTheCommand) {
    TempDir home;
    // The log is deleted before every case, so the once-only check below sees only the records of
    // that run.
    const fs::path log = log_file_in(home.path());
    const fs::path wav = home / "tone.wav";
    // A short tone file that the analyze cases can read.
    testing::write_wav(wav, 48000, 1, testing::WavEncoding::S16, 4800, testing::sine(0.5, 440.0, 48000));
    const fs::path csv = home / "tone.csv";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<int> closed;
    };
    const Case cases[] = {
        {"--version >&-", {"--version"}, {STDOUT_FILENO}},
        {"--version 2>&-", {"--version"}, {STDERR_FILENO}},
        {"--version <&- >&- 2>&-", {"--version"}, {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
        {"analyze 2>&-", {"analyze", wav.string(), csv.string()}, {STDERR_FILENO}},
        {"analyze >&- 2>&-", {"analyze", wav.string(), csv.string()}, {STDOUT_FILENO, STDERR_FILENO}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(log);
        // Without this, a CSV left by an earlier analyze case would make the check on the last
        // line pass or fail for the wrong case.
        fs::remove(csv);
        // A run that does not end within 60 s comes back as an empty optional, so the assertion
        // turns a hang into a failure.
        const auto run = finish_program_within(start_program(c.args, home.path(), {}, c.closed), 60s);
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->exit_status, 0);
        const std::string text = read_file(log);
        // The version text goes to standard output, so finding it in the log means stdout writes
        // reached the log file.
        EXPECT_EQ(text.find("corvanite 0.1.0"), std::string::npos) << text;
        std::map<std::string, int> seen;
        for (const auto& line : split_lines(text)) {
            EXPECT_TRUE(line.starts_with("[20")) << "not a record: " << line;
            // The map counts each distinct line, so a second, identical record fails here.
            EXPECT_EQ(++seen[line], 1) << "written twice: " << line;
        }
        EXPECT_NE(text.find("] Diagnostic log: " + log.string() + "\n"), std::string::npos) << text;
        // Only the analyze cases write a CSV.
        EXPECT_EQ(fs::exists(csv), c.args.front() == "analyze");
    }
}

}  // namespace
}  // namespace corvanite::e2e
