#include "diagnostics/rolling_log.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvanite::diagnostics
