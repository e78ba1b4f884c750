// One diagnostic log shared by a GUI and `analyze` runs started beside it: the file
// rotates when it is full, whoever writes the record that fills it, and no process's
// record is lost in another's rotation.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/app/gui_process.hpp"
#include "support/flock_holder.hpp"
#include "support/wav_fixture.hpp"

namespace corvanite::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The rotation size for the processes started while it lives (the program's test seam).
class RotationSize {
public:
    explicit RotationSize(std::uint64_t bytes) {
        ::setenv("CORVANITE_TEST_LOG_ROTATION_BYTES", std::to_string(bytes).c_str(), 1);
    }
    ~RotationSize() { ::unsetenv("CORVANITE_TEST_LOG_ROTATION_BYTES"); }
    RotationSize(const RotationSize&) = delete;
    RotationSize& operator=(const RotationSize&) = delete;
};

// The first lines of the log records in `text`.
std::vector<std::string> record_lines(const std::string& text) {
    std::vector<std::string> records;
    for (auto& line : split_lines(text)) {
        if (line.starts_with("[20")) {
            records.push_back(std::move(line));
        }
    }
    return records;
}

std::uint64_t bytes_of(const std::vector<std::string>& lines) {
    std::uint64_t bytes = 0;
    for (const auto& line : lines) {
        bytes += line.size() + 1;
    }
    return bytes;
}

TEST(SharedLog, AGuiAndThreeAnalyzeRunsKeepEveryRecordAcrossRotations) {
    if (!display_available()) {
        GTEST_SKIP() << "no display";
    }
    // The GUI's start-up writes about 1.7 KB, each analyze run about 0.4 KB, each panel
    // toggle 0.06 KB: some 3.7 KB in all, more than the file holds and less than the file
    // and its one backup hold, so the file rotates and a correct rotation deletes nothing.
    constexpr std::uint64_t kLimit = 2500;
    RotationSize rotation(kLimit);
    TempDir home;
    const fs::path wav = home / "tone.wav";
    testing::write_wav(wav, 48000, 2, testing::WavEncoding::S16, 48000 * 4, testing::sine(0.5, 440.0, 48000));

    GuiProcess gui({}, home.path());
    ASSERT_TRUE(gui.wait_for_log("Audio capture started", 20s)) << gui.err();
    const std::string id = gui.window_id();
    ASSERT_FALSE(id.empty());

    std::vector<StartedProgram> runs;
    for (int i = 0; i < 3; ++i) {
        runs.push_back(start_program({"analyze", wav.string(), (home / ("out" + std::to_string(i) + ".csv")).string()},
                                     home.path()));
    }
    // The GUI logs while the runs do: each Tab hides or shows the panel with one record.
    shell("xdotool windowfocus --sync " + id + " 2>/dev/null");
    for (int i = 0; i < 8; ++i) {
        shell("xdotool key --window " + id + " Tab");
        std::this_thread::sleep_for(150ms);
    }
    std::vector<std::string> written;
    for (const auto& started : runs) {
        const ProgramRun run = finish_program(started);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        const auto records = record_lines(run.err);
        written.insert(written.end(), records.begin(), records.end());
    }
    gui.signal(SIGTERM);
    ASSERT_EQ(gui.wait_exit(20s), 0) << gui.err();
    const auto gui_records = record_lines(gui.err());
    written.insert(written.end(), gui_records.begin(), gui_records.end());
    EXPECT_EQ(gui.err().find("log file write failed"), std::string::npos) << gui.err();

    const fs::path log = home / "localappdata" / "Corvanite" / "logs" / "corvanite.log";
    const fs::path backup = home / "localappdata" / "Corvanite" / "logs" / "corvanite.log.1";
    // The sizes this test relies on.
    ASSERT_GT(bytes_of(written), kLimit);
    ASSERT_LT(bytes_of(written), 2 * kLimit - 300) << "the test writes too much for its rotation size";

    ASSERT_TRUE(fs::exists(backup));
    EXPECT_LE(fs::file_size(backup), kLimit);
    EXPECT_LE(fs::file_size(log), kLimit);
    std::vector<std::string> kept = record_lines(read_file(backup) + read_file(log));
    std::sort(written.begin(), written.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, written);
}

// Another process holding the log's lock (`flock corvanite.log sleep 60`) does not stop
// the GUI: each key takes effect, and its record reaches the log, while the lock is held.
TEST(SharedLog, TheGuiGoesOnWhileAnotherProcessHoldsTheLogLock) {
    if (!display_available()) {
        GTEST_SKIP() << "no display";
    }
    TempDir home;
    const fs::path log = log_file_in(home.path());
    GuiProcess gui({}, home.path());
    ASSERT_TRUE(gui.wait_for_log("Audio capture started", 20s)) << gui.err();
    const std::string id = gui.window_id();
    ASSERT_FALSE(id.empty());

    testing::FlockHolder holder(log);
    ASSERT_TRUE(holder.holding());
    auto logged = [&](const std::string& record) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            if (read_file(log).find(record) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    shell("xdotool windowfocus --sync " + id + " 2>/dev/null");
    shell("xdotool key --window " + id + " Tab");
    EXPECT_TRUE(logged("] GUI hidden\n")) << gui.err();
    shell("xdotool key --window " + id + " Tab");
    EXPECT_TRUE(logged("] GUI shown\n")) << gui.err();
    EXPECT_TRUE(holder.holding()) << "the lock was freed before the keys took effect";

    gui.signal(SIGTERM);
    ASSERT_EQ(gui.wait_exit(20s), 0) << gui.err();
    EXPECT_EQ(gui.err().find("log file write failed"), std::string::npos) << gui.err();
}

}  // namespace
}  // namespace corvanite::e2e
