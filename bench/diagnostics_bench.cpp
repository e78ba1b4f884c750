#include "diagnostics/rolling_log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

namespace {

namespace fs = std::filesystem;

// A log in a fresh folder, with standard error sent to /dev/null while it lives (each
// record is echoed there).
class QuietLogFolder {
public:
    QuietLogFolder()
        : dir_(fs::temp_directory_path() /
               ("corvanite-bench-log-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(dir_);
        saved_stderr_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~QuietLogFolder() {
        ::dup2(saved_stderr_, STDERR_FILENO);
        ::close(saved_stderr_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    QuietLogFolder(const QuietLogFolder&) = delete;
    QuietLogFolder& operator=(const QuietLogFolder&) = delete;
    fs::path log() const { return dir_ / "corvanite.log"; }

private:
    fs::path dir_;
    int saved_stderr_ = -1;
};

const std::string kRecord =
    "[2026-01-01T00:00:00Z INFO  corvanite] a record of the usual length, written whole to the log file\n";

// One record while the lock is free: lock, size check, append, unlock.
void BM_RollingLogRecord(benchmark::State& state) {
    QuietLogFolder folder;
    auto log = corvanite::diagnostics::RollingLog::open(folder.log());
    for (auto _ : state) {
        log->write(kRecord);
    }
}
BENCHMARK(BM_RollingLogRecord)->Iterations(20000);

// One record while another open file description holds the lock, as
// `flock corvanite.log sleep 60` does: the first record waits the bounded time, the
// following ones try the lock once.
void BM_RollingLogRecordWhileAnotherHoldsTheLock(benchmark::State& state) {
    QuietLogFolder folder;
    auto log = corvanite::diagnostics::RollingLog::open(folder.log());
    const int holder = ::open(folder.log().c_str(), O_RDONLY | O_CLOEXEC);
    ::flock(holder, LOCK_EX);
    for (auto _ : state) {
        log->write(kRecord);
    }
    ::close(holder);
}
BENCHMARK(BM_RollingLogRecordWhileAnotherHoldsTheLock)->Iterations(20000);

}  // namespace
