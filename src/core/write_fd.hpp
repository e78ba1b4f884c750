#pragma once
// Unbuffered writes to standard output and standard error.

#include <string_view>

namespace corvanite {

// Writes all bytes to the descriptor, retrying interrupted and partial writes; stops
// silently at the first error (there may be no console to report it on).
void write_fd_ignoring_errors(int fd, std::string_view bytes);

}  // namespace corvanite
