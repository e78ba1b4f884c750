#include "diagnostics/rolling_log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/numeric.hpp"
#include "core/text_escape.hpp"
#include "core/write_fd.hpp"

namespace corvanite::diagnostics {

namespace {

Error os_error(int err) {
    const std::error_code code(err, std::generic_category());
    return Error::with_cause(code.message(), code);
}

Error not_regular() { return Error("not a regular file"); }

// Opens the log for appending, creating it. Opened without blocking, since a FIFO
// without a reader would block here for good (without a reader it is refused with
// ENXIO, as are sockets and absent devices); then only a regular file is kept, in
// blocking mode for the writes.
Result<int> open_append(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        const int err = errno;
        return fail(err == ENXIO ? not_regular() : os_error(err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(os_error(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(not_regular());
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(os_error(err));
    }
    return fd;
}

// How often a taken lock is tried again while a record waits for it.
constexpr std::chrono::milliseconds kLockRetryInterval{1};

// Takes the exclusive advisory lock shared with the other processes that write the log,
// trying again until `deadline`; false when another holder keeps it until then. A file
// system without such locks leaves each process on its own, as if it had the lock.
bool lock_exclusive_until(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kLockRetryInterval, deadline - now));
    }
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Reopens after another process's rotation at most this often for one record: each
// reopen follows a rotation that happened while this process tried the lock.
constexpr int kMaxReopens = 8;

}  // namespace

Result<RollingLog> RollingLog::open(std::filesystem::path path, std::uint64_t limit) {
    auto fail_open = [&](const Error& cause) {
        return fail(Error::with_cause(fmt::format("failed to open {}: {}", path.string(), cause.message()),
                                      cause.cause_as<std::error_code>() ? *cause.cause_as<std::error_code>()
                                                                        : std::error_code{}));
    };
    auto fd = open_append(path);
    if (!fd) {
        return fail_open(fd.error());
    }
    struct stat st {};
    if (::fstat(*fd, &st) != 0) {
        const int err = errno;
        ::close(*fd);
        return fail_open(os_error(err));
    }
    RollingLog log;
    log.state_ = State::Open;
    log.fd_ = *fd;
    log.backup_path_ = path;
    log.backup_path_ += ".1";
    log.path_ = std::move(path);
    log.size_ = static_cast<std::uint64_t>(st.st_size);
    log.limit_ = limit;
    return log;
}

RollingLog::RollingLog(RollingLog&& other) noexcept
    : state_(std::exchange(other.state_, State::Disabled)),
      fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      backup_path_(std::move(other.backup_path_)),
      size_(std::exchange(other.size_, 0)),
      limit_(other.limit_),
      lock_busy_(std::exchange(other.lock_busy_, false)) {}

RollingLog& RollingLog::operator=(RollingLog&& other) noexcept {
    if (this != &other) {
        close_file();
        state_ = std::exchange(other.state_, State::Disabled);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        backup_path_ = std::move(other.backup_path_);
        size_ = std::exchange(other.size_, 0);
        limit_ = other.limit_;
        lock_busy_ = std::exchange(other.lock_busy_, false);
    }
    return *this;
}

RollingLog::~RollingLog() { close_file(); }

void RollingLog::close_file() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void RollingLog::write(std::string_view record) {
    write_fd_ignoring_errors(STDERR_FILENO, record);
    if (state_ == State::Disabled) {
        return;
    }
    const auto wait = lock_busy_ ? std::chrono::milliseconds(0) : kLogLockWait;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const auto locked = lock_current_file(deadline);
    if (!locked) {
        disable(locked.error());
        return;
    }
    lock_busy_ = !*locked;
    const std::uint64_t length = record.size();
    if (*locked && size_ != 0 && saturating_add(size_, length) > limit_) {
        if (auto rotated = rotate(deadline); !rotated) {
            disable(rotated.error());
            return;
        }
    }
    if (auto written = write_file(record); !written) {
        disable(written.error());
        return;
    }
    size_ = saturating_add(size_, length);
    unlock_file();  // does nothing when the lock was not had
}

Result<bool> RollingLog::lock_current_file(Deadline deadline) {
    for (int reopens = 0;; ++reopens) {
        const bool locked = lock_exclusive_until(fd_, deadline);
        struct stat held {};
        if (::fstat(fd_, &held) != 0) {
            return fail(os_error(errno));
        }
        struct stat named {};
        const bool moved = ::stat(path_.c_str(), &named) == 0 ? !same_file(held, named) : errno == ENOENT;
        if (!moved || reopens == kMaxReopens) {
            size_ = static_cast<std::uint64_t>(held.st_size);
            return locked;
        }
        // Rotated or deleted by another process: the file at the path is the log now.
        close_file();
        auto fd = open_append(path_);
        if (!fd) {
            return fail(std::move(fd.error()));
        }
        fd_ = *fd;
    }
}

void RollingLog::unlock_file() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
    }
}

Result<void> RollingLog::rotate(Deadline deadline) {
    state_ = State::Closed;
    // The full file stays open, and so locked, until the new one is open and locked (or
    // found held by another): no other process can rotate it a second time in between.
    const int full = std::exchange(fd_, -1);
    auto replace = [&]() -> Result<void> {
        std::error_code ec;
        std::filesystem::remove(backup_path_, ec);  // absent is fine; a directory or denial is not
        if (ec) {
            return fail(Error::with_cause(ec.message(), ec));
        }
        if (::rename(path_.c_str(), backup_path_.c_str()) != 0) {
            return fail(os_error(errno));
        }
        auto fd = open_append(path_);
        if (!fd) {
            return fail(std::move(fd.error()));
        }
        fd_ = *fd;
        // Another process may hold the new file already; the record then goes in unlocked.
        lock_exclusive_until(fd_, deadline);
        return {};
    };
    auto replaced = replace();
    ::close(full);
    if (!replaced) {
        return replaced;
    }
    struct stat st {};
    // Another process may have written into the new file already.
    size_ = ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    state_ = State::Open;
    return {};
}

Result<void> RollingLog::write_file(std::string_view record) {
    if (state_ != State::Open || fd_ < 0) {
        return fail("the rolling log file is closed");
    }
    while (!record.empty()) {
        const ssize_t n = ::write(fd_, record.data(), record.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(os_error(errno));
        }
        if (n == 0) {
            return fail("failed to write whole buffer");
        }
        record.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void RollingLog::disable(const Error& error) {
    write_fd_ignoring_errors(STDERR_FILENO,
                             escape_for_terminal(fmt::format("corvanite: log file write failed: {:#}", error)) + "\n");
    close_file();
    path_.clear();
    backup_path_.clear();
    state_ = State::Disabled;
}

void RollingLog::flush() { std::fflush(stderr); }

}  // namespace corvanite::diagnostics
