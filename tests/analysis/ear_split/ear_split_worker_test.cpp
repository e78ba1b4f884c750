/*
 * Checks `EarSplitWorker::run_pair`, which runs its left job on the calling thread and its right
 * job on the worker's own thread, and returns only after both have finished; also checks the
 * `run_ear_pair` fallback with no worker. The tests cover which thread each half runs on and the
 * rejection of nested calls. They also cover how a failure in either half is raised on the caller
 * (the left one winning when both fail) and the floating-point control word the worker takes from
 * the thread that created it. The rest cover back-to-back pairs with the worker sleeping or
 * polling between them, shutdown, and the processor count that decides whether polling is allowed.
 */
#include "analysis/ear_split/ear_split_worker.hpp"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/fp_env.hpp"

namespace corvanite {
namespace {

std::string current_thread_name() {
    char name[32] = {};
    // The expected name checked below is 15 characters, the most a Linux thread name can hold.
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

TEST(EarSplitWorker, RunsRightOnWorkerAndLeftOnCaller) {
    EarSplitWorker worker;
    std::thread::id left_thread;
    std::thread::id right_thread;
    std::string right_name;
    for (int i = 0; i < 1000; ++i) {
        int left = 0;
        int right = 0;
        worker.run_pair([&] { left = i; left_thread = std::this_thread::get_id(); },
                        [&] {
                            right = 2 * i;
                            right_thread = std::this_thread::get_id();
                            right_name = current_thread_name();
                        });
        // The writes are visible as soon as `run_pair` returns, which shows that the call waits
        // for both halves.
        ASSERT_EQ(left, i);
        ASSERT_EQ(right, 2 * i);
    }
    EXPECT_EQ(left_thread, std::this_thread::get_id());
    EXPECT_NE(right_thread, std::this_thread::get_id());
    EXPECT_EQ(right_name, "corvanite-ear-s");
}

TEST(EarSplitWorker, WithoutWorkerRunsBothHalvesInOrderOnCaller) {
    std::string order;
    // With a null worker, both halves run on the caller, left first, then right.
    run_ear_pair(nullptr, [&] { order += "L"; }, [&] { order += "R"; });
    EXPECT_EQ(order, "LR");
}

TEST(EarSplitWorker, ReentryFromEitherHalfStops) {
    EarSplitWorker worker;
    // From the left half (the engine's thread) and from the right half (the worker).
    for (bool from_left : {true, false}) {
        std::atomic<bool> attempted{false};
        // Sets `attempted` whether the nested call returns or throws, so `hold` never spins
        // forever.
        auto nested = [&] {
            try {
                worker.run_pair([] {}, [] {});
            } catch (...) {
                attempted.store(true);
                throw;
            }
            attempted.store(true);
        };
        // Keeps the outer right half in flight until the nested call has been tried.
        auto hold = [&] {
            while (!attempted.load()) {
                std::this_thread::yield();
            }
        };
        try {
            if (from_left) {
                worker.run_pair(nested, hold);
            } else {
                worker.run_pair([] {}, nested);
            }
            ADD_FAILURE() << "re-entry was not stopped";
        } catch (const ContractStop& stop) {
            // The nested call's stop propagates out of the outer `run_pair`.
            EXPECT_STREQ(stop.what(), "EarSplitWorker::run_pair re-entered while a job is in flight");
        }
        int left_ran = 0;
        int right_ran = 0;
        // The worker still accepts new pairs after a rejected re-entry.
        worker.run_pair([&] { ++left_ran; }, [&] { ++right_ran; });
        EXPECT_EQ(left_ran + right_ran, 2);
    }
}

TEST(EarSplitWorker, RightFailureIsRaisedOnCallerAfterLeftFinished) {
    EarSplitWorker worker;
    bool left_done = false;
    try {
        // The right half's ContractStop reaches the caller only after the left half has run.
        worker.run_pair([&] { left_done = true; }, [] { contract_stop("right ear broke"); });
        ADD_FAILURE() << "right failure was lost";
    } catch (const ContractStop& stop) {
        EXPECT_STREQ(stop.what(), "right ear broke");
    }
    EXPECT_TRUE(left_done);
    // The worker survives and the failure is collected only once.
    int left_ran = 0;
    int right_ran = 0;
    worker.run_pair([&] { ++left_ran; }, [&] { ++right_ran; });
    EXPECT_EQ(left_ran + right_ran, 2);
}

TEST(EarSplitWorker, LeftFailureWaitsForRightAndWins) {
    EarSplitWorker worker;
    std::atomic<bool> left_threw{false};
    std::atomic<bool> right_finished{false};
    try {
        worker.run_pair(
            [&] {
                // The left half throws while the right half is still spinning; `run_pair` waits
                // for the right half to end and then rethrows the left failure.
                left_threw.store(true);
                throw std::runtime_error("left ear broke");
            },
            [&] {
                // Still running when the left half throws.
                while (!left_threw.load()) {
                    std::this_thread::yield();
                }
                right_finished.store(true);
                contract_stop("right ear broke");
            });
        ADD_FAILURE() << "left failure was lost";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "left ear broke");
    }
    // `right_finished` being set shows that the call waited for the right half before rethrowing.
    EXPECT_TRUE(right_finished.load());
    // The dropped right failure does not surface later.
    EXPECT_NO_THROW(worker.run_pair([] {}, [] {}));
}

TEST(EarSplitWorker, WorkerTakesCreatorsFloatingPointControl) {
    for (bool flush : {true, false}) {
        const std::uint32_t before = read_fp_control();
        std::optional<FlushToZeroScope> scope;
        if (flush) {
            scope.emplace();
        } else {
            // Without the scope, flush-to-zero and denormals-are-zero are cleared explicitly, so
            // each round starts from a known setting.
            write_fp_control(before & ~(kMxcsrFlushToZero | kMxcsrDenormalsAreZero));
        }
        const std::uint32_t creator = read_fp_control();
        EarSplitWorker worker;
        std::uint32_t left_mxcsr = 0;
        std::uint32_t right_mxcsr = 0;
        // 1e-38 x 0.001 is about 1e-41, a subnormal float: it becomes 0 with flush-to-zero on and
        // is kept otherwise.
        volatile float tiny = 1e-38f;
        float left_value = 0.0f;
        float right_value = 0.0f;
        worker.run_pair([&] { left_mxcsr = read_fp_control(); left_value = tiny * 0.001f; },
                        [&] { right_mxcsr = read_fp_control(); right_value = tiny * 0.001f; });
        EXPECT_EQ(left_mxcsr, creator);
        // The low six MXCSR bits are exception status flags that the worker may have set itself,
        // so only the control bits above them are compared.
        EXPECT_EQ(right_mxcsr & 0xffc0u, creator & 0xffc0u);  // control bits, not status flags
        EXPECT_EQ(right_value == 0.0f, flush);
        EXPECT_EQ(left_value, right_value);
        scope.reset();
        // Restores the test thread's original control word for the next round and for later tests.
        write_fp_control(before);
    }
}

// Pairs posted back to back, with either half the slower one and a right failure among
// them, sleeping between pairs and polling (the offline form's mode): every half runs once
// per pair, on its own thread, and each failure surfaces with its own pair only.
TEST(EarSplitWorker, PairsBackToBackSleepingOrPolling) {
    for (const bool polling : {false, true}) {
        SCOPED_TRACE(polling ? "polling" : "sleeping");
        EarSplitWorker worker;
        if (polling) {
            worker.poll_between_pairs();
        }
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<std::uint64_t> spin_sink{0};
        const auto busy = [&](int rounds) {
            for (int i = 0; i < rounds; ++i) spin_sink.fetch_add(1, std::memory_order_relaxed);
        };
        int left_ran = 0;
        int right_ran = 0;
        int failures = 0;
        for (int pair = 0; pair < 3000; ++pair) {
            // Even pairs make the left half the slow one; odd pairs make the right half slow.
            const bool left_slow = pair % 2 == 0;
            // `pair % 500 == 7` picks pairs 7, 507, ... 2507, which gives six failures in 3000
            // pairs.
            const bool right_fails = pair % 500 == 7;
            try {
                worker.run_pair(
                    [&] {
                        EXPECT_EQ(std::this_thread::get_id(), caller);
                        busy(left_slow ? 2000 : 10);
                        ++left_ran;
                    },
                    [&] {
                        EXPECT_NE(std::this_thread::get_id(), caller);
                        busy(left_slow ? 10 : 2000);
                        ++right_ran;
                        if (right_fails) throw std::runtime_error("right ear broke");
                    });
                // A pair without a failure must not throw, so no earlier failure leaks into a
                // later pair.
                EXPECT_FALSE(right_fails) << pair;
            } catch (const std::runtime_error& error) {
                EXPECT_TRUE(right_fails) << pair;
                ++failures;
            }
            // A pause now and then lets the worker run out of its polling and sleep.
            if (pair % 300 == 299) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(left_ran, 3000);
        EXPECT_EQ(right_ran, 3000);
        EXPECT_EQ(failures, 6);
    }
}

TEST(EarSplitWorker, ShutdownJoinsPromptlyWithAndWithoutJobs) {
    { EarSplitWorker idle; }
    {
        EarSplitWorker used;
        int left_ran = 0;
        int right_ran = 0;
        used.run_pair([&] { ++left_ran; }, [&] { ++right_ran; });
        EXPECT_EQ(left_ran + right_ran, 2);
    }
    {
        EarSplitWorker failed;
        // A worker whose last pair failed still joins on destruction.
        EXPECT_THROW(failed.run_pair([] {}, [] { throw std::runtime_error("x"); }), std::runtime_error);
    }
    {
        // Dropped while it polls for the next pair.
        EarSplitWorker polling;
        polling.poll_between_pairs();
        polling.run_pair([] {}, [] {});
    }
    SUCCEED();
}

// The processors counted are those of the calling thread's affinity mask: one processor
// allowed reads 1 (too few for polling or for helpers), and the whole mask again afterwards.
TEST(EarSplitWorker, UsableProcessorsFollowTheAffinityMask) {
    cpu_set_t all;
    CPU_ZERO(&all);
    // Saves the calling thread's mask so it can be restored at the end.
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    const int allowed = CPU_COUNT(&all);
    EXPECT_EQ(usable_processors(), allowed);
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // Pins the thread to its first allowed processor.
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    EXPECT_EQ(usable_processors(), 1);
    EarSplitWorker worker;
    worker.poll_between_pairs();
    // With only one processor, the worker declines to poll between pairs.
    EXPECT_FALSE(worker.polls_between_pairs());
    // Restores the original mask; the worker is destroyed after this, under the full mask again.
    ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(usable_processors(), allowed);
}

}  // namespace
}  // namespace corvanite
