#pragma once
// The writer behind every log record: standard error always, plus a log file that is
// rotated once to "<name>.1" when the next record would take it past 2 MiB. A failed
// rotation or write turns file logging off for the rest of the run, with one line on
// standard error. A closed standard error (a finished pipe reader) is ignored.
// Within the process it holds no lock: the logger hands it one whole record at a time
// under its own lock.
// Between processes: the GUI and `analyze` runs of the same user share the file. Each
// record is checked, rotated and written under an exclusive `flock` on the current log
// file, with the file's real length (all processes' records) as the size; a process
// whose file was rotated (or deleted) by another reopens the file at the path first. So
// a rotation moves exactly one full file to the backup, and no process writes into a
// backup that another is about to delete.
// The lock never makes a record wait long: it is tried without blocking for at most
// kLogLockWait per record. A record that cannot have it in that time (another process
// keeps it, `flock corvanite.log sleep 60`) is appended without the lock and without a
// rotation; one write to a file opened for appending puts it whole at the end, after
// or before any other process's record. While the lock stays taken, the records that
// follow try it once and do not wait; the first record that has it again rotates an
// overfull file as usual.
// Only a regular file is used as the log: it is opened without blocking (a FIFO under
// its name would otherwise hang every command) and anything else is refused.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace corvanite::diagnostics {

inline constexpr std::uint64_t kRollingLogLimitBytes = 2 * 1024 * 1024;
// The longest one record waits for another process's lock on the log file.
inline constexpr std::chrono::milliseconds kLogLockWait{20};

class RollingLog {
public:
    enum class State { Open, Closed, Disabled };

    // A log that writes to standard error only.
    RollingLog() = default;
    // Opens `path` for appending (creating it) and takes its length as the current size.
    // `limit` is the size past which the file rotates (lowered only by tests).
    // Error: "failed to open {path}: {reason}"; the reason is "not a regular file" for a
    // FIFO, device, socket or other special file.
    static Result<RollingLog> open(std::filesystem::path path, std::uint64_t limit = kRollingLogLimitBytes);

    RollingLog(RollingLog&& other) noexcept;
    RollingLog& operator=(RollingLog&& other) noexcept;
    RollingLog(const RollingLog&) = delete;
    RollingLog& operator=(const RollingLog&) = delete;
    ~RollingLog();

    // Writes one formatted record to standard error and, while open, to the file.
    void write(std::string_view record);
    // Flushes standard error; file writes are unbuffered.
    void flush();

    State state() const { return state_; }
    std::uint64_t size() const { return size_; }
    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& backup_path() const { return backup_path_; }

private:
    using Deadline = std::chrono::steady_clock::time_point;
    // Whether the lock was had; either way a file another process moved away is first
    // replaced by the one at the path.
    Result<bool> lock_current_file(Deadline deadline);
    void unlock_file();
    Result<void> rotate(Deadline deadline);
    Result<void> write_file(std::string_view record);
    void disable(const Error& error);
    void close_file();

    State state_ = State::Disabled;
    int fd_ = -1;
    std::filesystem::path path_;
    std::filesystem::path backup_path_;
    std::uint64_t size_ = 0;
    std::uint64_t limit_ = kRollingLogLimitBytes;
    // The last record could not have the lock: the next ones do not wait for it.
    bool lock_busy_ = false;
};

}  // namespace corvanite::diagnostics
