/*
 * Wraps POSIX calls into the error-returning file steps the settings files are built from: reading
 * a bounded regular file, writing and flushing a file, renaming it into place, deleting it and
 * syncing a directory. Each descriptor opened for reading or writing is held by a scope guard, so
 * every early return closes it; write_flushed_file releases the guard to check close's own result.
 * A write through a temporary file takes write_flushed_file, then install_file, then
 * sync_directory on the folder. The install hook is process-wide state that only install_file
 * consults.
 */
#include "settings/file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "core/text_escape.hpp"
#include "core/write_fd.hpp"

namespace corvanite::settings {

namespace {

// Set only through testing::set_install_hook.
testing::InstallHook install_hook = nullptr;

// Closes the descriptor when the scope ends, unless released first.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // Not copyable: two guards would close the same descriptor twice.
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    // Disarms the guard and hands the descriptor back, so the caller closes it and can check the
    // result.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

}  // namespace

// stat follows links, so a dangling link or an unsearchable folder reads as not present, while
// path_absent says the same path is not absent either.
bool path_present(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// errno is read only after lstat has failed; any other error (EACCES, ELOOP, ENOTDIR) gives false.
bool path_absent(const std::filesystem::path& path) {
    struct stat st {};
    // lstat: a link counts as there even when what it names is not.
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// An error without an std::error_code cause is never "not found".
bool is_not_found(const Error& error) {
    const auto* code = error.cause_as<std::error_code>();
    return code != nullptr && *code == std::errc::no_such_file_or_directory;
}

Result<void> create_directory_tree(const std::filesystem::path& directory) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) {
        return fail(Error::with_cause(ec.message(), ec));
    }
    return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
    // Opened without blocking and checked before reading: a FIFO or device under a settings
    // or preset name would otherwise wait forever for a writer.
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0) {
        return fail(system_error(errno));
    }
    FdGuard fd(opened);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        return fail(system_error(errno));
    }
    // A directory opens read-only without error, so it is caught here and reported with the
    // system's EISDIR message.
    if (S_ISDIR(status.st_mode)) {
        return fail(system_error(EISDIR));
    }
    // Sockets, FIFOs and devices are refused before any read.
    if (!S_ISREG(status.st_mode)) {
        return fail("not a regular file");
    }
    const auto too_large = [](std::uint64_t size) {
        return fail(fmt::format("file of {} bytes is larger than the {} bytes a configuration file may hold", size,
                                kMaxReadFileBytes));
    };
    // The size at open time is checked before reserving: with the limit 4 << 20 = 4194304 bytes, a
    // 4194305-byte file fails here without allocating.
    if (static_cast<std::uint64_t>(status.st_size) > kMaxReadFileBytes) {
        return too_large(static_cast<std::uint64_t>(status.st_size));
    }
    std::string content;
    // A file whose size stat reports as 0 reserves nothing but is still read to its end.
    content.reserve(static_cast<std::size_t>(status.st_size));
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof(chunk));
        // An interrupted read consumed nothing; the same read is repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(system_error(errno));
        }
        // End of file: the content read so far, which may be empty.
        if (n == 0) {
            return content;
        }
        content.append(chunk, static_cast<std::size_t>(n));
        // Checked after each chunk, so at most one chunk beyond the limit is held before failing.
        if (content.size() > kMaxReadFileBytes) {  // grown while being read
            return too_large(content.size());
        }
    }
}

// Any difference between the text and what to_valid_utf8 returns for it means invalid bytes; a
// read failure is passed on unchanged.
Result<std::string> read_text_file(const std::filesystem::path& path) {
    auto text = read_file(path);
    if (text && to_valid_utf8(*text) != *text) {
        return fail("stream did not contain valid UTF-8");
    }
    return text;
}

// Mode 0644 applies only when the file is created; an existing file keeps its permissions and is
// truncated.
Result<void> write_flushed_file(const std::filesystem::path& path, std::string_view bytes,
                                const FlushedWriteContexts& contexts) {
    const int opened = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (opened < 0) {
        return fail(system_error(errno).context(platform::file_error_message(contexts.create, path)));
    }
    FdGuard fd(opened);
    // Every later early return closes the descriptor through the guard.
    if (auto written = write_fd_all(fd.get(), bytes); !written) {
        return with_file_context(std::move(written), contexts.write, path);
    }
    // The data reaches the disk before install_file's rename shows it under the final name.
    if (::fsync(fd.get()) != 0) {
        return fail(system_error(errno).context(platform::file_error_message(contexts.flush, path)));
    }
    // A failed close can report a deferred write error (network file systems).
    if (::close(fd.release()) != 0) {
        return fail(system_error(errno).context(platform::file_error_message(contexts.write, path)));
    }
    return {};
}

// The hook's outcome is not checked; the rename follows as usual.
Result<void> install_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (install_hook != nullptr) {
        install_hook(from, to);
    }
    return rename_path(from, to);
}

// On POSIX, std::rename replaces an existing file at `to` in one step.
Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        return fail(system_error(errno));
    }
    return {};
}

// A missing file gives ENOENT, which is_not_found recognises.
Result<void> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) {
        return fail(system_error(errno));
    }
    return {};
}

// Failures to open or to flush are both dropped; nothing between open and close can return early,
// so no guard is used.
void sync_directory(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    (void)::fsync(fd);
    ::close(fd);
}

namespace testing {
// A null hook turns it off.
void set_install_hook(InstallHook hook) { install_hook = hook; }
}  // namespace testing

}  // namespace corvanite::settings
