/*
 * Finds the threads this process has started since an earlier moment and lowers their scheduling
 * priority. process_thread_ids reads the thread ids from /proc/self/task and sorts them. A caller
 * keeps such a list from before a component starts and later passes it to
 * lower_threads_started_since, which takes a fresh list and changes only the ids not in the
 * earlier one. A thread that ends between being listed and being changed is skipped, not treated
 * as an error.
 */
#include "platform/thread_priority.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace corvanite::platform {

Result<std::vector<int>> process_thread_ids() {
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc/self/task", ec);
    if (ec) {
        return fail(fmt::format("list the threads of this process: {}", ec.message()));
    }
    std::vector<int> ids;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return fail(fmt::format("list the threads of this process: {}", ec.message()));
        }
        const std::string name = it->path().filename().string();
        int id = 0;
        // Only names that parse completely as a decimal int are kept; a name such as "12a" stops
        // before its end and is dropped.
        const auto [end, parse_error] = std::from_chars(name.data(), name.data() + name.size(), id);
        if (parse_error == std::errc{} && end == name.data() + name.size()) {
            ids.push_back(id);
        }
    }
    // Sorted so that a list kept from this call can serve as `earlier`, which
    // lower_threads_started_since searches with binary_search.
    std::sort(ids.begin(), ids.end());
    return ids;
}

Result<std::size_t> lower_threads_started_since(std::span<const int> earlier, int nice) {
    auto now = process_thread_ids();
    if (!now) {
        return std::unexpected(std::move(now.error()));
    }
    std::size_t lowered = 0;
    for (const int id : *now) {
        if (std::binary_search(earlier.begin(), earlier.end(), id)) {
            continue;
        }
        // getpriority may legitimately return -1 (nice -1), so errno is cleared first and only a
        // -1 with errno set counts as a failure.
        errno = 0;
        const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
        if (current == -1 && errno != 0) {
            if (errno == ESRCH) {
                continue;  // ended since it was listed
            }
            return fail(fmt::format("read the priority of thread {}: {}", id, std::generic_category().message(errno)));
        }
        // The nice value is only ever raised: a thread already at `nice` or above keeps its value
        // and is not counted.
        if (current >= nice) {
            continue;
        }
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(id), nice) != 0) {
            if (errno == ESRCH) {
                continue;
            }
            return fail(fmt::format("set the priority of thread {} to nice {}: {}", id, nice,
                                    std::generic_category().message(errno)));
        }
        ++lowered;
    }
    return lowered;
}

}  // namespace corvanite::platform
