/*
 * Writes a whole byte range to a file descriptor in a loop, with a variant that discards the
 * result.
 */
#include "core/write_fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace corvanite {

void write_fd_ignoring_errors(int fd, std::string_view bytes) {
    // There may be no console to report a failure on.
    (void)write_fd_all(fd, bytes);
}

Result<void> write_fd_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // An interrupted write has written nothing and is retried.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(system_error(errno));
        }
        // Without this check, a write that accepts no bytes would loop forever.
        if (n == 0) {
            return fail("failed to write whole buffer");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace corvanite
