#include "diagnostics/rolling_log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "support/flock_holder.hpp"

namespace corvanite::diagnostics {
namespace {

namespace fs = std::filesystem;

class RollingLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("corvanite-rolling-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        path_ = dir_ / "corvanite.log";
        backup_ = dir_ / "corvanite.log.1";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A file of `size` bytes (sparse), as an earlier run would have left it.
    void make_file(const fs::path& p, std::uintmax_t size) {
        { std::ofstream(p, std::ios::binary) << "x"; }
        fs::resize_file(p, size);
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
    fs::path path_;
    fs::path backup_;
};

TEST_F(RollingLogTest, OpensForAppendingAndCountsTheExistingLength) {
    make_file(path_, 100);
    auto log = RollingLog::open(path_);
    ASSERT_TRUE(log.has_value());
    EXPECT_EQ(log->state(), RollingLog::State::Open);
    EXPECT_EQ(log->size(), 100u);
    log->write("record\n");
    EXPECT_EQ(log->size(), 107u);
    EXPECT_EQ(fs::file_size(path_), 107u);
    EXPECT_EQ(log->backup_path(), backup_);
}

TEST_F(RollingLogTest, RotatesOnlyWhenTheRecordWouldPassTheLimit) {
    make_file(path_, kRollingLogLimitBytes - 10);
    auto log = RollingLog::open(path_);
    ASSERT_TRUE(log.has_value());
    log->write("123456789\n");  // exactly fills the file
    EXPECT_FALSE(fs::exists(backup_));
    EXPECT_EQ(fs::file_size(path_), kRollingLogLimitBytes);

    make_file(backup_, 5);  // an older backup generation is replaced
    log->write("after\n");
    ASSERT_TRUE(fs::exists(backup_));
    EXPECT_EQ(fs::file_size(backup_), kRollingLogLimitBytes);
    EXPECT_EQ(read(path_), "after\n");
    EXPECT_EQ(log->size(), 6u);
}

TEST_F(RollingLogTest, ElevenBytesOverTheMarginRotateFirst) {
    make_file(path_, kRollingLogLimitBytes - 10);
    auto log = RollingLog::open(path_);
    ASSERT_TRUE(log.has_value());
    log->write("1234567890\n");
    EXPECT_EQ(fs::file_size(backup_), kRollingLogLimitBytes - 10);
    EXPECT_EQ(read(path_), "1234567890\n");
}

TEST_F(RollingLogTest, ARecordLongerThanTheLimitGoesWholeIntoAnEmptyFile) {
    auto log = RollingLog::open(path_);
    ASSERT_TRUE(log.has_value());
    const std::string huge(kRollingLogLimitBytes + 100, 'h');
    log->write(huge);  // size 0: no rotation
    EXPECT_FALSE(fs::exists(backup_));
    EXPECT_EQ(fs::file_size(path_), huge.size());
    log->write("next\n");
    EXPECT_EQ(fs::file_size(backup_), huge.size());
    EXPECT_EQ(read(path_), "next\n");
}

TEST_F(RollingLogTest, AFailedRotationDisablesFileLoggingWithOneLineOnStandardError) {
    make_file(path_, kRollingLogLimitBytes);
    fs::create_directories(backup_ / "occupied");  // the backup cannot be deleted
    auto log = RollingLog::open(path_);
    ASSERT_TRUE(log.has_value());
    ::testing::internal::CaptureStderr();
    log->write("lost in the file, kept on stderr\n");
    log->write("second\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log->state(), RollingLog::State::Disabled);
    EXPECT_TRUE(log->path().empty());
    EXPECT_NE(err.find("lost in the file, kept on stderr\n"), std::string::npos);
    EXPECT_NE(err.find("second\n"), std::string::npos);
    const auto first = err.find("corvanite: log file write failed: ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(err.find("corvanite: log file write failed: ", first + 1), std::string::npos);
    EXPECT_EQ(fs::file_size(path_), kRollingLogLimitBytes);
}

TEST_F(RollingLogTest, OpenFailureNamesThePath) {
    auto log = RollingLog::open(dir_ / "missing" / "corvanite.log");
    ASSERT_FALSE(log.has_value());
    EXPECT_EQ(log.error().message().rfind("failed to open " + (dir_ / "missing" / "corvanite.log").string() + ": ", 0),
              0u);
}

TEST_F(RollingLogTest, ADisabledLogWritesToStandardErrorOnly) {
    RollingLog log;
    ::testing::internal::CaptureStderr();
    log.write("only here\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "only here\n");
    EXPECT_EQ(log.state(), RollingLog::State::Disabled);
}

// The GUI and `analyze` runs share one log: each writer takes the file's real length and
// follows a rotation made by another. The second writer opens when the file is already
// half full, as an `analyze` run started beside a GUI does.
TEST_F(RollingLogTest, WritersSharingTheFileRotateItOnceAndLoseNoRecord) {
    constexpr std::uint64_t kLimit = 1000;
    auto gui = RollingLog::open(path_, kLimit);
    ASSERT_TRUE(gui.has_value());
    std::vector<std::string> written;
    auto record = [&](char who, int i) {
        std::string r = fmt::format("[{} {:03}] ", who, i);
        r.resize(49, '.');
        r += '\n';
        written.push_back(r);
        return r;
    };
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 12; ++i) {
        gui->write(record('g', i));
    }
    auto analyze = RollingLog::open(path_, kLimit);
    ASSERT_TRUE(analyze.has_value());
    for (int i = 12; i < 20; ++i) {  // 1400 bytes in all: one rotation, nothing to delete
        gui->write(record('g', i));
        analyze->write(record('a', i));
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("log file write failed"), std::string::npos) << err;
    ASSERT_TRUE(fs::exists(backup_));
    EXPECT_LE(fs::file_size(backup_), kLimit);
    EXPECT_LE(fs::file_size(path_), kLimit);
    const std::string both = read(backup_) + read(path_);
    std::vector<std::string> kept;
    std::istringstream lines(both);
    for (std::string line; std::getline(lines, line);) {
        kept.push_back(line + "\n");
    }
    EXPECT_EQ(kept, written);  // every record, once, in the order written
    EXPECT_EQ(gui->size(), fs::file_size(path_) - 50);  // before the analyze run's last record
    EXPECT_EQ(analyze->size(), fs::file_size(path_));
}

TEST_F(RollingLogTest, AWriterWhoseFileWasMovedAwayWritesToTheFileAtThePath) {
    struct Case {
        const char* what;
        std::function<void()> move_away;
    };
    std::optional<testing::FlockHolder> holder;
    const Case cases[] = {
        {"rotated by another process", [&] { fs::rename(path_, backup_); }},
        {"deleted", [&] { fs::remove(path_); }},
        {"rotated by another process that still holds the new file's lock",
         [&] {
             fs::rename(path_, backup_);
             holder.emplace(path_);
             ASSERT_TRUE(holder->holding());
         }},
    };
    ::alarm(60);  // a lock that blocks would otherwise hang the test for good
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        holder.reset();
        fs::remove(backup_);
        fs::remove(path_);
        auto log = RollingLog::open(path_);
        ASSERT_TRUE(log.has_value());
        log->write("before\n");
        c.move_away();
        { std::ofstream(path_, std::ios::app) << "other\n"; }
        log->write("after\n");
        EXPECT_EQ(log->state(), RollingLog::State::Open);
        EXPECT_EQ(read(path_), "other\nafter\n");
        EXPECT_EQ(log->size(), fs::file_size(path_));
    }
    ::alarm(0);
}

// Another holder keeps the log's lock (`flock corvanite.log sleep 60`): every record
// still goes in at once, whole and in order, and the full file is not rotated under the
// holder; the first record written once the lock is free rotates it as usual.
TEST_F(RollingLogTest, RecordsGoInWithoutRotatingWhileAnotherHoldsTheLock) {
    std::optional<testing::FlockHolder> other_process;
    int other_description = -1;
    struct Case {
        const char* what;
        std::function<void()> hold;
        std::function<void()> release;
    };
    const Case cases[] = {
        {"another process",
         [&] {
             other_process.emplace(path_);
             ASSERT_TRUE(other_process->holding());
         },
         [&] { other_process.reset(); }},
        {"another open file description in this process",
         [&] {
             other_description = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
             ASSERT_GE(other_description, 0);
             ASSERT_EQ(::flock(other_description, LOCK_EX | LOCK_NB), 0);
         },
         [&] { ::close(std::exchange(other_description, -1)); }},
    };
    ::alarm(60);  // a lock that blocks would otherwise hang the test for good
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(backup_);
        make_file(path_, kRollingLogLimitBytes);
        auto log = RollingLog::open(path_);
        ASSERT_TRUE(log.has_value());
        c.hold();
        ::testing::internal::CaptureStderr();
        std::string held;
        for (int i = 0; i < 20; ++i) {
            const std::string record = fmt::format("[held {:02}] a record while another holds the lock\n", i);
            log->write(record);
            held += record;
        }
        EXPECT_EQ(log->state(), RollingLog::State::Open);
        EXPECT_FALSE(fs::exists(backup_));
        EXPECT_EQ(read(path_).substr(kRollingLogLimitBytes), held);
        EXPECT_EQ(log->size(), kRollingLogLimitBytes + held.size());
        c.release();
        log->write("free\n");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("log file write failed"), std::string::npos) << err;
        EXPECT_EQ(fs::file_size(backup_), kRollingLogLimitBytes + held.size());
        EXPECT_EQ(read(path_), "free\n");
        EXPECT_EQ(log->size(), 5u);
    }
    ::alarm(0);
}

// Only a regular file is a log; anything else is refused at once, without waiting for a
// reader, and the run goes on with standard error only.
TEST_F(RollingLogTest, AnythingButARegularFileIsRefusedWithoutBlocking) {
    ::alarm(60);  // a blocking open would otherwise hang the test for good
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string reason;
    };
    int reader = -1;
    const Case cases[] = {
        {"a FIFO without a reader", [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); }, "not a regular file"},
        {"a FIFO with a reader",
         [&] {
             ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
             reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
             ASSERT_GE(reader, 0);
         },
         "not a regular file"},
        {"a link to a device", [&] { fs::create_symlink("/dev/null", path_); }, "not a regular file"},
        {"a folder", [&] { fs::create_directory(path_); },
         std::error_code(EISDIR, std::generic_category()).message()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path_);
        c.plant();
        auto log = RollingLog::open(path_);
        ASSERT_FALSE(log.has_value());
        EXPECT_EQ(log.error().message(), "failed to open " + path_.string() + ": " + c.reason);
        if (reader >= 0) {
            ::close(std::exchange(reader, -1));
        }
    }
    // A FIFO put under the name while the run writes turns file logging off at once.
    fs::remove_all(path_);
    auto log = RollingLog::open(path_);
    ASSERT_TRUE(log.has_value());
    fs::remove(path_);
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    ::testing::internal::CaptureStderr();
    log->write("kept on stderr\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log->state(), RollingLog::State::Disabled);
    EXPECT_EQ(err, "kept on stderr\ncorvanite: log file write failed: not a regular file\n");
    ::alarm(0);
}

}  // namespace
}  // namespace corvanite::diagnostics
