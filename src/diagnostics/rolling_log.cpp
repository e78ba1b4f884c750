#include "diagnostics/rolling_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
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

Result<int> open_append(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return fail(os_error(errno));
    }
    return fd;
}

}  // namespace

Result<RollingLog> RollingLog::open(std::filesystem::path path) {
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
    return log;
}

RollingLog::RollingLog(RollingLog&& other) noexcept
    : state_(std::exchange(other.state_, State::Disabled)),
      fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      backup_path_(std::move(other.backup_path_)),
      size_(std::exchange(other.size_, 0)),
      limit_(other.limit_) {}

RollingLog& RollingLog::operator=(RollingLog&& other) noexcept {
    if (this != &other) {
        close_file();
        state_ = std::exchange(other.state_, State::Disabled);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        backup_path_ = std::move(other.backup_path_);
        size_ = std::exchange(other.size_, 0);
        limit_ = other.limit_;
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
    const std::uint64_t length = record.size();
    if (size_ != 0 && saturating_add(size_, length) > limit_) {
        if (auto rotated = rotate(); !rotated) {
            disable(rotated.error());
            return;
        }
    }
    if (auto written = write_file(record); !written) {
        disable(written.error());
        return;
    }
    size_ = saturating_add(size_, length);
}

Result<void> RollingLog::rotate() {
    state_ = State::Closed;
    close_file();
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
    state_ = State::Open;
    size_ = 0;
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
