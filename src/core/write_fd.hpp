#pragma once
// Unbuffered writes to standard output and standard error.

#include <string_view>

#include "core/error.hpp"

namespace corvanite {

// Writes all bytes to the descriptor, retrying interrupted and partial writes; stops
// silently at the first error (there may be no console to report it on).
void write_fd_ignoring_errors(int fd, std::string_view bytes);

// Writes all bytes to the descriptor, retrying interrupted and partial writes.
// Errors: the system's message of the failed write, or "failed to write whole buffer"
// when a write accepts no byte.
Result<void> write_fd_all(int fd, std::string_view bytes);

}  // namespace corvanite
