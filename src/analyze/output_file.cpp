#include "analyze/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/file_context.hpp"

namespace corvanite::analyze {

namespace {

constexpr std::size_t kFlushBytes = 1 << 20;

Error os_error(int err, std::string context) {
    const std::error_code code(err, std::generic_category());
    return Error::with_cause(code.message(), code).context(std::move(context));
}

std::string quoted_path(const std::filesystem::path& path) {
    return "`" + platform::display_path(path) + "`";
}

}  // namespace

Result<OutputFile> OutputFile::create(std::filesystem::path target, std::string_view suffix) {
    OutputFile file;
    std::filesystem::path folder = target.parent_path();
    file.temporary_ = folder / fmt::format(".{}.{}.{}", target.filename().string(), ::getpid(), suffix);
    file.target_ = std::move(target);
    file.fd_ = ::open(file.temporary_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file.fd_ < 0) {
        return fail(os_error(errno, "create temporary file " + quoted_path(file.temporary_)));
    }
    file.buffer_.reserve(kFlushBytes + (64 << 10));
    return file;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      buffer_(std::move(other.buffer_)),
      committed_(std::exchange(other.committed_, true)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        buffer_ = std::move(other.buffer_);
        committed_ = std::exchange(other.committed_, true);
    }
    return *this;
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!committed_ && !temporary_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
    committed_ = true;
}

Result<void> OutputFile::write_buffer() {
    std::string_view rest = buffer_;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(os_error(errno, "write temporary file " + quoted_path(temporary_)));
        }
        if (n == 0) {
            return fail(Error("failed to write whole buffer").context("write temporary file " + quoted_path(temporary_)));
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer_.clear();
    return {};
}

Result<void> OutputFile::write_if_full() {
    if (buffer_.size() < kFlushBytes) {
        return {};
    }
    return write_buffer();
}

Result<void> OutputFile::append_contents_of(const OutputFile& scratch) {
    if (auto written = write_buffer(); !written) {
        return written;
    }
    std::string chunk(kFlushBytes, '\0');
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(scratch.fd_, chunk.data(), chunk.size(), offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(os_error(errno, "read temporary file " + quoted_path(scratch.temporary_)));
        }
        if (n == 0) {
            return {};
        }
        offset += n;
        buffer_.assign(chunk.data(), static_cast<std::size_t>(n));
        if (auto written = write_buffer(); !written) {
            return written;
        }
    }
}

Result<void> OutputFile::commit() {
    if (auto written = write_buffer(); !written) {
        return written;
    }
    if (::fsync(fd_) != 0) {
        return fail(os_error(errno, "flush temporary file " + quoted_path(temporary_)));
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        return fail(os_error(errno, "write temporary file " + quoted_path(temporary_)));
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        return fail(os_error(errno, "install " + quoted_path(target_)));
    }
    committed_ = true;
    return {};
}

Result<void> write_output_file(const std::filesystem::path& target, std::string_view text) {
    auto file = OutputFile::create(target);
    if (!file) {
        return fail(std::move(file.error()));
    }
    file->buffer() = text;
    return file->commit();
}

}  // namespace corvanite::analyze
