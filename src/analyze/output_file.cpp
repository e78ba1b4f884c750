#include "analyze/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/file_context.hpp"

namespace corvanite::analyze {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFlushBytes = 1 << 20;
constexpr int kMaxSymlinkHops = 40;  // the kernel's own limit

Error os_error(int err, std::string context) {
    const std::error_code code(err, std::generic_category());
    return Error::with_cause(code.message(), code).context(std::move(context));
}

std::string quoted_path(const fs::path& path) { return "`" + platform::display_path(path) + "`"; }

// The folder as a path the system calls accept ("" is the working folder).
fs::path folder_of(const fs::path& file) {
    fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Short names, so that a target whose own name is as long as the system allows can
// still have a temporary file beside it.
fs::path next_temporary_name(const fs::path& folder) {
    static std::atomic<unsigned> counter{0};
    return folder / fmt::format(".corvanite-{}-{}.tmp", ::getpid(), counter.fetch_add(1));
}

std::string proc_fd_path(int fd) { return fmt::format("/proc/self/fd/{}", fd); }

}  // namespace

bool may_follow_link(const LinkPlacement& link, uid_t follower) {
    const bool shared_sticky = (link.folder_mode & S_ISVTX) != 0 && (link.folder_mode & S_IWOTH) != 0;
    return !shared_sticky || link.link_owner == follower || link.link_owner == link.folder_owner;
}

Result<fs::path> resolve_output_target(const fs::path& target) {
    // Walked one name at a time, as the system walks a path, so that every link met is
    // checked: one at a folder of the path as much as one at its end, and the links a
    // link's own text leads through. The names still to walk, the next one last.
    std::vector<fs::path> pending;
    const auto push_names = [&pending](const fs::path& path) {
        const fs::path names = path.relative_path();
        const auto first = pending.size();
        pending.insert(pending.end(), names.begin(), names.end());
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
    };
    push_names(target);
    // The part walked so far: real folders only, no link, no "." and ".." only at its start.
    fs::path resolved = target.root_path();
    int links = 0;
    while (!pending.empty()) {
        const fs::path name = std::move(pending.back());
        pending.pop_back();
        const bool last = pending.empty();
        if (last && (name.empty() || name == "." || name == "..")) {
            resolved /= name;  // a folder named as the output: the callers refuse it as it stands
            break;
        }
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            // Every name walked is a real folder, so its parent is the parent by name.
            if (resolved.has_relative_path() && resolved.filename() != "..") {
                resolved = resolved.parent_path();
            } else if (!resolved.has_root_directory() || resolved.has_relative_path()) {
                resolved /= "..";
            }
            continue;
        }
        fs::path here = resolved / name;
        struct stat link_status {};
        const bool found = ::lstat(here.c_str(), &link_status) == 0;
        if (found && S_ISDIR(link_status.st_mode)) {
            resolved = std::move(here);
            continue;
        }
        if (!found || !S_ISLNK(link_status.st_mode)) {
            // Missing, not to be looked at, or a file: the rest of the path is taken as
            // it stands and creating or installing the file reports what is wrong.
            resolved = std::move(here);
            while (!pending.empty()) {
                resolved /= pending.back();
                pending.pop_back();
            }
            return resolved;
        }
        // A folder that cannot be looked at leaves nothing to check; writing there fails anyway.
        struct stat folder_status {};
        if (::stat(folder_of(here).c_str(), &folder_status) == 0 &&
            !may_follow_link({link_status.st_uid, folder_status.st_uid, folder_status.st_mode}, ::geteuid())) {
            const std::string shown = platform::display_path(target);
            return fail(Error::with_cause(
                links == 0 && last
                    ? fmt::format("the output path {} is a symbolic link that another user owns in a shared sticky "
                                  "folder; it is not followed: choose another output path",
                                  shown)
                    : fmt::format("the output path {} leads through {}, a symbolic link that another user owns in a "
                                  "shared sticky folder; it is not followed: choose another output path",
                                  shown, platform::display_path(here)),
                ForeignOutputLink{here}));
        }
        if (++links > kMaxSymlinkHops) {
            return fail(os_error(ELOOP, "follow symbolic link " + quoted_path(target)));
        }
        std::error_code ec;
        const fs::path link = fs::read_symlink(here, ec);
        if (ec) {
            return fail(Error::with_cause(ec.message(), ec).context("read symbolic link " + quoted_path(here)));
        }
        if (link.is_absolute()) {
            resolved = link.root_path();
        }
        push_names(link);
    }
    return resolved;
}

Result<OutputFile> OutputFile::open_in(const fs::path& folder) {
    OutputFile file;
    file.folder_ = folder;
    file.fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (file.fd_ >= 0) {
        // Naming the file later goes through /proc; without it, take a named file now.
        if (::access(proc_fd_path(file.fd_).c_str(), F_OK) == 0) {
            file.buffer_.reserve(kFlushBytes + (64 << 10));
            return file;
        }
        ::close(file.fd_);
        file.fd_ = -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        // A missing or closed folder: the same answer a named file would get.
        return fail(os_error(errno, "create temporary file in " + quoted_path(folder)));
    }
    for (int attempt = 0;; ++attempt) {
        const fs::path name = next_temporary_name(folder);
        file.fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file.fd_ >= 0) {
            file.temporary_ = name;
            file.registered_.set(name);
            break;
        }
        if (errno != EEXIST || attempt >= 100) {
            return fail(os_error(errno, "create temporary file in " + quoted_path(folder)));
        }
    }
    file.buffer_.reserve(kFlushBytes + (64 << 10));
    return file;
}

Result<OutputFile> OutputFile::create(const fs::path& target) {
    auto destination = resolve_output_target(target);
    if (!destination) {
        return fail(std::move(destination.error()));
    }
    auto file = open_in(folder_of(*destination));
    if (!file) {
        return file;
    }
    file->target_ = target;
    file->destination_ = std::move(*destination);
    return file;
}

Result<OutputFile> OutputFile::scratch(const fs::path& folder) { return open_in(folder.empty() ? "." : folder); }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      destination_(std::move(other.destination_)),
      folder_(std::move(other.folder_)),
      temporary_(std::exchange(other.temporary_, {})),
      registered_(std::move(other.registered_)),
      buffer_(std::move(other.buffer_)),
      installed_(std::exchange(other.installed_, false)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        target_ = std::move(other.target_);
        destination_ = std::move(other.destination_);
        folder_ = std::move(other.folder_);
        temporary_ = std::exchange(other.temporary_, {});
        registered_ = std::move(other.registered_);
        buffer_ = std::move(other.buffer_);
        installed_ = std::exchange(other.installed_, false);
    }
    return *this;
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!installed_ && !temporary_.empty()) {
        ::unlink(temporary_.c_str());
    }
    registered_.clear();
    temporary_.clear();
}

Result<void> OutputFile::write_buffer() {
    std::string_view rest = buffer_;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(os_error(errno, "write temporary file in " + quoted_path(folder_)));
        }
        if (n == 0) {
            return fail(
                Error("failed to write whole buffer").context("write temporary file in " + quoted_path(folder_)));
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
            return fail(os_error(errno, "read temporary file in " + quoted_path(scratch.folder_)));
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

Result<void> OutputFile::give_name() {
    if (!temporary_.empty()) {
        return {};
    }
    const std::string from = proc_fd_path(fd_);
    for (int attempt = 0;; ++attempt) {
        const fs::path name = next_temporary_name(folder_);
        // Registered before it exists, so an interrupt between the two cannot miss it.
        registered_.set(name);
        if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary_ = name;
            return {};
        }
        const int err = errno;
        registered_.clear();
        if (err != EEXIST || attempt >= 100) {
            return fail(os_error(err, "name temporary file in " + quoted_path(folder_)));
        }
    }
}

Result<void> OutputFile::finish() {
    if (auto written = write_buffer(); !written) {
        return written;
    }
    // A replaced result of the user's keeps its permission bits (a private result stays
    // private); set-id and sticky bits are not carried over to the new file. A file that
    // another user owns gives nothing: its bits are theirs to choose (everyone may write a
    // file they left at 0777), and the new file takes the usual ones.
    struct stat existing {};
    if (!destination_.empty() && ::lstat(destination_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        existing.st_uid == ::geteuid()) {
        if (::fchmod(fd_, existing.st_mode & 0777) != 0) {
            return fail(os_error(errno, "set permissions of temporary file in " + quoted_path(folder_)));
        }
    }
    if (::fsync(fd_) != 0) {
        return fail(os_error(errno, "flush temporary file in " + quoted_path(folder_)));
    }
    return give_name();
}

Result<void> OutputFile::install() {
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
        return fail(os_error(errno, "install " + quoted_path(target_)));
    }
    installed_ = true;
    registered_.clear();
    temporary_.clear();
    ::close(std::exchange(fd_, -1));
    return {};
}

Result<void> OutputFile::commit() {
    if (auto finished = finish(); !finished) {
        return finished;
    }
    return install();
}

Result<void> write_output_file(const fs::path& target, std::string_view text) {
    auto file = OutputFile::create(target);
    if (!file) {
        return fail(std::move(file.error()));
    }
    file->buffer() = text;
    return file->commit();
}

}  // namespace corvanite::analyze
