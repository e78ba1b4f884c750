/*
 * Implements the temporary-file-then-rename write for settings. `atomic_write_file` validates the
 * target path before touching the disk. One inner lambda then creates the folder, writes and
 * flushes the temporary file, and installs it, and its first error wins. Any failure removes the
 * temporary file, and only a successful install leads to the folder sync.
 */
#include "settings/atomic_write.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "core/text_escape.hpp"
#include "platform/file_context.hpp"
#include "settings/file_ops.hpp"

namespace corvanite::settings {

using platform::FileErrorContext;

std::filesystem::path process_temporary_path(const std::filesystem::path& directory, std::string_view file_name) {
    // The leading dot makes the temporary a hidden file on POSIX systems.
    return directory / fmt::format(".{}.{}.tmp", file_name, ::getpid());
}

Result<void> atomic_write_file(const std::filesystem::path& path, std::string_view bytes) {
    // An empty parent would mean the working directory: refused like a missing one.
    const std::filesystem::path parent = path.parent_path();
    if (parent.empty()) {
        return fail(fmt::format("path `{}` has no containing directory", platform::display_path(path)));
    }
    const std::string file_name = path.filename().native();
    // A name that `to_valid_utf8` would change, such as one holding a stray invalid byte, is
    // refused like a missing name.
    if (file_name.empty() || file_name == "." || file_name == ".." || to_valid_utf8(file_name) != file_name) {
        return fail(fmt::format("path `{}` has no file name", platform::display_path(path)));
    }
    const std::filesystem::path temporary = process_temporary_path(parent, file_name);

    auto written = [&]() -> Result<void> {
        if (auto created = create_directory_tree(parent); !created) {
            return with_file_context(std::move(created), FileErrorContext::CreateDirectory, parent);
        }
        const FlushedWriteContexts contexts{FileErrorContext::CreateTemporaryFile,
                                            FileErrorContext::WriteTemporaryFile,
                                            FileErrorContext::FlushTemporaryFile};
        if (auto flushed = write_flushed_file(temporary, bytes, contexts); !flushed) {
            return flushed;
        }
        return with_file_context(install_file(temporary, path), FileErrorContext::Install, path);
    }();
    // The removal's result is ignored, so the error reported is the original one.
    if (!written) {
        (void)remove_file(temporary);
        return written;
    }
    // Reached only after the rename succeeded, so the sync covers the new directory entry.
    sync_directory(parent);
    return {};
}

}  // namespace corvanite::settings
