#include "core/write_fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace corvanite {

void write_fd_ignoring_errors(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace corvanite
