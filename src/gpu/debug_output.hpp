#pragma once
// GL debug messages: errors are logged at Error, other messages of note at Warn and
// performance hints at Debug (target corvanite::gpu). The error count lets tests fail on
// any GL error the driver reported.

#include <cstdint>

namespace corvanite::gpu {

// GL errors reported through debug output plus those found by check_gl_errors, since start.
std::uint64_t gl_error_count();

// Drains glGetError on the current context; each error is logged and counted. Returns
// how many were found.
std::uint32_t check_gl_errors(const char* where);

}  // namespace corvanite::gpu
