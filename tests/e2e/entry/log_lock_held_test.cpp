// Another process holding the diagnostic log's lock (`flock corvanite.log sleep 60`)
// does not make a command wait: `--version` and `analyze` finish while it still holds
// the lock, and their records are in the log.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "e2e/run_program.hpp"
#include "support/flock_holder.hpp"
#include "support/wav_fixture.hpp"

namespace corvanite::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(HeldLogLock, CommandsFinishAndLogWhileAnotherProcessHoldsTheLock) {
    TempDir home;
    const fs::path log = log_file_in(home.path());
    fs::create_directories(log.parent_path());
    testing::FlockHolder holder(log);  // holds until the end of the test, far past the commands
    ASSERT_TRUE(holder.holding());

    const fs::path wav = home / "tone.wav";
    testing::write_wav(wav, 48000, 1, testing::WavEncoding::S16, 4800, testing::sine(0.5, 440.0, 48000));

    const auto version = finish_program_within(start_program({"--version"}, home.path()), 30s);
    ASSERT_TRUE(version.has_value()) << "--version waited for the lock";
    EXPECT_EQ(version->exit_status, 0);
    EXPECT_EQ(version->out, "corvanite 0.1.0\n");

    const fs::path csv = home / "tone.csv";
    const auto analyze = finish_program_within(start_program({"analyze", wav.string(), csv.string()}, home.path()), 60s);
    ASSERT_TRUE(analyze.has_value()) << "analyze waited for the lock";
    EXPECT_EQ(analyze->exit_status, 0) << analyze->err;
    EXPECT_TRUE(fs::exists(csv));

    EXPECT_TRUE(holder.holding()) << "the lock was freed before the commands ended";
    for (const auto* run : {&*version, &*analyze}) {
        EXPECT_EQ(run->err.find("log file write failed"), std::string::npos) << run->err;
    }
    // Each command's records, whole and once, in the order written.
    EXPECT_EQ(read_file(log), version->err + analyze->err);
}

}  // namespace
}  // namespace corvanite::e2e
