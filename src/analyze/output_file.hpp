#pragma once
// An output file written through a temporary file in the target's folder and moved
// over the target only when complete, so a failed or interrupted run never leaves a
// partial file or truncates an earlier result. Text is buffered and written in large
// pieces, so a long result can be streamed out without being held whole in memory.
//
// The temporary file is unnamed where the filesystem allows it (O_TMPFILE): it vanishes
// with the process, whatever ends it. Elsewhere it is ".corvanite-{pid}-{n}.tmp",
// registered so that SIGINT and SIGTERM remove it (see temporary_names.hpp). Installing
// is split in two steps, `finish` (write, flush) and `install` (rename), so several
// outputs can all be written before any of them replaces an earlier result.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "analyze/temporary_names.hpp"
#include "core/error.hpp"

namespace corvanite::analyze {

// Who owns a symbolic link and the folder it lies in.
struct LinkPlacement {
    uid_t link_owner = 0;
    uid_t folder_owner = 0;
    mode_t folder_mode = 0;
};

// Whether `follower` may follow the link, by the kernel's rule for protected symbolic
// links: in a folder that everyone may write and whose sticky bit is set (/tmp, a shared
// project folder), only the follower's own links and those of the folder's owner are
// followed, so another user cannot plant a link that leads an output onto the follower's
// files. Elsewhere every link is followed.
bool may_follow_link(const LinkPlacement& link, uid_t follower);

// The typed cause of an output refused because a link on its way is another user's.
struct ForeignOutputLink {
    std::filesystem::path link;
};

// The file an output path leads to, with every symbolic link on the way resolved: a
// link at any folder of the path as well as a chain of links at its end (the file at the
// end need not exist yet). The result names no link; it is relative when the path is and
// keeps a final "", "." or ".." as given. Where a name is missing or not a folder, the rest
// is kept as it stands, for creating the file to report. Errors: "too many levels of
// symbolic links" style system messages for loops and unreadable links; for a link that
// `may_follow_link` refuses to this process, "the output path {} is a symbolic link that
// another user owns in a shared sticky folder; it is not followed: choose another output
// path" (or "the output path {} leads through {}, a symbolic link that another user owns
// ..." for a link at one of its folders or met on the way), its cause `ForeignOutputLink`.
Result<std::filesystem::path> resolve_output_target(const std::filesystem::path& target);

class OutputFile {
public:
    // A temporary file in the folder of the file `target` resolves to, to be installed
    // there. Error: "create temporary file in `{folder}`" with the system's message as
    // the cause.
    static Result<OutputFile> create(const std::filesystem::path& target);
    // A scratch file in `folder` that is never installed (dropped with the object).
    static Result<OutputFile> scratch(const std::filesystem::path& folder);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Drops the temporary file unless installed.
    ~OutputFile();

    // The buffer callers append text to; `write_if_full` hands it to the file once
    // it has grown large.
    std::string& buffer() { return buffer_; }
    Result<void> write_if_full();
    // Writes everything buffered so far.
    Result<void> write_buffer();
    // Writes what is buffered, then the whole content of `scratch`; used to put rows
    // collected in a scratch file after a header that needs their count.
    Result<void> append_contents_of(const OutputFile& scratch);

    // Writes the rest, gives the file the permission bits of the file it replaces (if
    // any, and only if the user owns it), flushes it to the disk and gives it its
    // temporary name beside the target. Errors: "write temporary file in `{}`", "flush
    // temporary file in `{}`", "set permissions of temporary file in `{}`", "name
    // temporary file in `{}`".
    Result<void> finish();
    // Renames the finished file over the target. Error: "install `{}`".
    Result<void> install();
    // `finish`, then `install`.
    Result<void> commit();

    // The path as given, and the file it resolves to (where it is installed).
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& destination() const { return destination_; }
    // The temporary file's name; empty while it has none.
    const std::filesystem::path& temporary() const { return temporary_; }

private:
    OutputFile() = default;
    static Result<OutputFile> open_in(const std::filesystem::path& folder);
    Result<void> give_name();
    void discard();

    int fd_ = -1;
    std::filesystem::path target_;
    std::filesystem::path destination_;
    std::filesystem::path folder_;
    std::filesystem::path temporary_;
    TemporaryName registered_;
    std::string buffer_;
    bool installed_ = false;
};

// Writes `text` whole through an OutputFile.
Result<void> write_output_file(const std::filesystem::path& target, std::string_view text);

}  // namespace corvanite::analyze
