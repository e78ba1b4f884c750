// Lowering the priority of the threads a component started: only the threads that were
// not listed before are changed, and a thread already at a lower priority keeps it.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "platform/thread_priority.hpp"

namespace corvanite::platform {
namespace {

int thread_id() { return static_cast<int>(syscall(SYS_gettid)); }
int nice_of(int id) { return getpriority(PRIO_PROCESS, static_cast<id_t>(id)); }

// A thread that reports its id and waits until released.
struct ParkedThread {
    std::promise<int> id;
    std::atomic<bool> release{false};
    std::thread thread;
    int started(int nice = 0) {
        auto future = id.get_future();
        thread = std::thread([this, nice] {
            if (nice != 0) {
                setpriority(PRIO_PROCESS, static_cast<id_t>(thread_id()), nice);
            }
            id.set_value(thread_id());
            while (!release.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        return future.get();
    }
    ~ParkedThread() {
        release = true;
        if (thread.joinable()) {
            thread.join();
        }
    }
};

TEST(ThreadPriority, ListsThisThreadAmongTheProcesssThreads) {
    auto ids = process_thread_ids();
    ASSERT_TRUE(ids.has_value()) << ids.error().chain();
    EXPECT_TRUE(std::is_sorted(ids->begin(), ids->end()));
    EXPECT_TRUE(std::binary_search(ids->begin(), ids->end(), thread_id()));
}

TEST(ThreadPriority, LowersOnlyTheThreadsStartedSinceTheList) {
    // Nice values above the one this test runs at (it may itself run niced).
    const int own = nice_of(thread_id());
    if (own > 14) {
        GTEST_SKIP() << "the test runs at nice " << own << ": no room above it";
    }
    const int target = own + 3;
    ParkedThread earlier;
    const int earlier_id = earlier.started();
    auto before = process_thread_ids();
    ASSERT_TRUE(before.has_value());
    ParkedThread later;
    const int later_id = later.started();
    ParkedThread lower_already;
    const int lower_id = lower_already.started(target + 2);

    auto lowered = lower_threads_started_since(*before, target);
    ASSERT_TRUE(lowered.has_value()) << lowered.error().chain();
    EXPECT_EQ(*lowered, 1u);
    EXPECT_EQ(nice_of(later_id), target);
    EXPECT_EQ(nice_of(lower_id), target + 2);
    EXPECT_EQ(nice_of(earlier_id), nice_of(thread_id()));
}

}  // namespace
}  // namespace corvanite::platform
