// A log file name that holds something other than a regular file (a FIFO, a device)
// must not stop a command: the run goes on with standard error only.

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_program.hpp"
#include "support/wav_fixture.hpp"

namespace corvanite::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SpecialLogFile, CommandsRunWithStandardErrorOnlyWhenTheLogIsNotARegularFile) {
    TempDir home;
    // The same directory and name that the log uses by default in these tests.
    const fs::path logs = home / "localappdata" / "Corvanite" / "logs";
    const fs::path log = logs / "corvanite.log";
    const fs::path wav = home / "tone.wav";
    testing::write_wav(wav, 48000, 1, testing::WavEncoding::S16, 4800, testing::sine(0.5, 440.0, 48000));
    struct Case {
        const char* what;
        // Puts a non-regular object under the log's name after the directory is recreated.
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
        {"a link to a device", [&] { fs::create_symlink("/dev/null", log); }},
    };
    // Both commands must print this exact warning, with the log path, and carry on.
    const std::string warning = "No diagnostic log file for this run: failed to open " + log.string() +
                                ": not a regular file\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all clears the previous case's FIFO or link. create_symlink would fail on an
        // existing name.
        fs::remove_all(logs);
        fs::create_directories(logs);
        c.plant();

        // Opening a FIFO for writing blocks until a reader appears, so a run that tried would
        // hang. The bounded wait turns that into a failed assertion.
        const auto version = finish_program_within(start_program({"--version"}, home.path()), 60s);
        ASSERT_TRUE(version.has_value()) << "--version did not return";
        EXPECT_EQ(version->exit_status, 0);
        EXPECT_EQ(version->out, "corvanite 0.1.0\n");
        EXPECT_NE(version->err.find(warning), std::string::npos) << version->err;

        // analyze gets twice the time of --version, since it also reads the WAV and writes the
        // CSV.
        const auto analyze =
            finish_program_within(start_program({"analyze", wav.string(), (home / "tone.csv").string()}, home.path()), 120s);
        ASSERT_TRUE(analyze.has_value()) << "analyze did not return";
        EXPECT_EQ(analyze->exit_status, 0) << analyze->err;
        EXPECT_NE(analyze->err.find(warning), std::string::npos) << analyze->err;
        EXPECT_NE(analyze->err.find("analyze: wrote "), std::string::npos) << analyze->err;
        // The command's real output was written even though logging fell back to stderr.
        EXPECT_TRUE(fs::exists(home / "tone.csv"));
        // What stands under the name is left as it was.
        EXPECT_FALSE(fs::is_regular_file(log));
    }
}

}  // namespace
}  // namespace corvanite::e2e
