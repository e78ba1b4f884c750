#pragma once
// Scheduling priority of this process's threads. The analysis must never fall behind the
// picture: on a software renderer the driver's own rasterizer threads would otherwise take
// the cores the analysis threads need. The threads a component started are found by
// listing the process's threads before and after it starts, and only their priority is
// lowered (a larger nice value), which any user may do; the analysis threads keep theirs.

#include <cstddef>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace corvanite::platform {

// The nice value given to the renderer's threads: low enough that the analysis threads
// get the CPU first on two cores, while an idle machine still lends the picture every core.
inline constexpr int kRendererThreadNice = 10;

// Ids of this process's threads, ascending (Linux: the entries of /proc/self/task).
// Error when the list cannot be read.
Result<std::vector<int>> process_thread_ids();

// Raises to `nice` the nice value of every thread of this process that is not in
// `earlier` (ascending) and whose nice value is lower; returns how many were changed.
// Error for the first thread whose priority could not be set (one that has ended since is
// skipped).
Result<std::size_t> lower_threads_started_since(std::span<const int> earlier, int nice);

}  // namespace corvanite::platform
