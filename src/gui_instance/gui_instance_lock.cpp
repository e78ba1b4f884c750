#include "gui_instance/gui_instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/text_escape.hpp"
#include "core/write_fd.hpp"
#include "diagnostics/logger.hpp"
#include "platform/dirs.hpp"
#include "platform/file_context.hpp"

namespace corvanite::gui_instance {

namespace {

constexpr const char* kTarget = "corvanite::gui_instance::platform";

std::string quoted_name() { return quoted_literal(kGuiInstanceMutexName); }

void close_logging(int fd) {
    if (::close(fd) != 0) {
        diagnostics::logger(kTarget).error("failed to close the Corvanite GUI singleton handle: {}",
                                           system_error(errno).message());
    }
}

GuiInstanceLockPlace private_tmp_place() {
    return GuiInstanceLockPlace{fmt::format("/tmp/corvanite-{}", ::getuid()), true};
}

// The lock file's path, with its folder made ready: the configuration folder (created
// with its parents, as the settings writers do), else the private `/tmp` folder.
Result<std::filesystem::path> prepare_lock_path() {
    GuiInstanceLockPlace place = gui_instance_lock_place();
    if (!place.shared_tmp) {
        std::error_code ec;
        std::filesystem::create_directories(place.directory, ec);
        if (ec) {
            // No settings can be written there either; the lock still excludes every run
            // of this user that finds no configuration folder.
            place = private_tmp_place();
        }
    }
    if (place.shared_tmp) {
        if (auto ready = ensure_private_directory(place.directory); !ready) {
            return fail(std::move(ready.error()));
        }
    }
    return place.directory / kGuiInstanceLockFileName;
}

// Replaces the file's content with this process's id, so a holder that dies leaves a
// non-empty file behind. Without it the next holder cannot tell a crash from a clean
// exit; that is no reason to refuse the run.
void record_holder(int fd) {
    Result<void> recorded;
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        recorded = fail(system_error(errno));
    } else {
        recorded = write_fd_all(fd, fmt::format("{}\n", ::getpid()));
    }
    if (!recorded) {
        diagnostics::logger(kTarget).warn("Could not record the Corvanite GUI singleton holder: {}",
                                          recorded.error().message());
    }
}

}  // namespace

GuiInstanceLockPlace gui_instance_lock_place() {
    if (auto config = platform::config_directory()) {
        return GuiInstanceLockPlace{std::move(*config), false};
    }
    return private_tmp_place();
}

Result<void> ensure_private_directory(const std::filesystem::path& directory) {
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(system_error(errno));
    }
    struct stat st {};
    if (::lstat(directory.c_str(), &st) != 0) {
        return fail(system_error(errno));
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        return fail(fmt::format("{} is not a private folder of this user", platform::display_path(directory)));
    }
    return {};
}

Result<int> open_lock_file(const std::filesystem::path& path) {
    // No symbolic link is followed, a FIFO or device planted under the name cannot block
    // the open, and a new file is readable by its owner alone.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        return fail(system_error(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        close_logging(fd);
        return fail(system_error(err));
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        close_logging(fd);
        return fail(fmt::format("{} is not a regular file owned by this user", platform::display_path(path)));
    }
    return fd;
}

Result<GuiInstanceLock> GuiInstanceLock::acquire() {
    auto path = prepare_lock_path();
    Result<int> opened = path ? open_lock_file(*path) : Result<int>(fail(std::move(path.error())));
    if (!opened) {
        return fail(std::move(opened.error())
                        .context(fmt::format("failed to create or open Corvanite GUI singleton mutex {}", quoted_name())));
    }
    const int fd = *opened;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int err = errno;
        close_logging(fd);
        if (err == EWOULDBLOCK) {
            return fail(fmt::format("another Corvanite GUI instance is already active (per-user lock {})",
                                    quoted_literal(platform::display_path(*path))));
        }
        return fail(system_error(err).context(fmt::format("failed to acquire Corvanite GUI singleton mutex {}", quoted_name())));
    }
    struct stat st {};
    const bool abandoned = ::fstat(fd, &st) == 0 && st.st_size > 0;
    record_holder(fd);
    return GuiInstanceLock(fd, abandoned);
}

GuiInstanceLock::GuiInstanceLock(GuiInstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), abandoned_(other.abandoned_) {}

GuiInstanceLock& GuiInstanceLock::operator=(GuiInstanceLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        abandoned_ = other.abandoned_;
    }
    return *this;
}

GuiInstanceLock::~GuiInstanceLock() { release(); }

void GuiInstanceLock::release() {
    if (fd_ < 0) {
        return;
    }
    const int fd = std::exchange(fd_, -1);
    auto& log = diagnostics::logger(kTarget);
    // Emptied before unlocking, so the next holder never sees this one as abandoned.
    if (::ftruncate(fd, 0) != 0) {
        log.error("failed to release the Corvanite GUI singleton mutex: {}", system_error(errno).message());
    }
    if (::flock(fd, LOCK_UN) != 0) {
        log.error("failed to release the Corvanite GUI singleton mutex: {}", system_error(errno).message());
    }
    close_logging(fd);
}

}  // namespace corvanite::gui_instance
