#pragma once
// File operations the settings files are built from. Every failure is an error value
// whose innermost message is the system's own (with its `std::error_code` as the
// cause); the callers add the context of their operation (platform/file_context.hpp).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/file_context.hpp"

namespace corvanite::settings {

// Whether the path's metadata can be read (any failure counts as missing). Only for
// choosing a free name, where a name that cannot be checked must not be taken as used.
bool path_present(const std::filesystem::path& path);

// Whether nothing exists under the path: only "no such file" counts. A dangling link, a
// link loop or a folder that cannot be searched is something that exists and cannot be
// read, so its file is unreadable, not missing.
bool path_absent(const std::filesystem::path& path);

// Whether reading failed because the file does not exist.
bool is_not_found(const Error& error);

// Creates the directory with any missing ancestors; an existing directory is success.
Result<void> create_directory_tree(const std::filesystem::path& directory);

// The largest file `read_file` reads. The program's own files hold a few kilobytes; a
// larger one is refused before anything is read, so a huge file costs neither time nor memory.
inline constexpr std::uint64_t kMaxReadFileBytes = 4 << 20;

// The whole content of a regular file; anything else (a directory, a FIFO, a device) is an
// error without waiting for it, and so is a file above `kMaxReadFileBytes` ("file of {}
// bytes is larger than the {} bytes a configuration file may hold").
Result<std::string> read_file(const std::filesystem::path& path);

// The whole content of a file that must be UTF-8 text. Error for other bytes: "stream
// did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path);

// Contexts for the three steps of `write_flushed_file`.
struct FlushedWriteContexts {
    platform::FileErrorContext create;
    platform::FileErrorContext write;
    platform::FileErrorContext flush;
};

// Creates or truncates `path`, writes every byte (interrupted writes are retried; a
// write that accepts no byte fails with "failed to write whole buffer"), flushes the
// data to the disk and closes it. Each step's failure is wrapped in its context with
// `path`. The file is left in place on failure.
Result<void> write_flushed_file(const std::filesystem::path& path, std::string_view bytes,
                                const FlushedWriteContexts& contexts);

// Renames `from` to `to`, replacing an existing file at `to` (the install step of every
// write through a temporary file).
Result<void> install_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames without the install hook (moving generations aside, restoring them).
Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes a file.
Result<void> remove_file(const std::filesystem::path& path);

// Flushes a directory's entries to the disk, so that a rename in it survives a power
// loss. Best effort: some file systems refuse to flush directories, and the rename has
// already taken place, so a failure is ignored.
void sync_directory(const std::filesystem::path& directory);

namespace testing {
// Called by `install_file` just before the rename, in tests only (to kill a writer
// between its flushed write and the rename). Null by default.
using InstallHook = void (*)(const std::filesystem::path& from, const std::filesystem::path& to);
void set_install_hook(InstallHook hook);
}  // namespace testing

}  // namespace corvanite::settings
