#pragma once
// A long-lived second thread per engine that runs the right ear's half of an
// expensive stage while the engine's thread runs the left ear's half. (Each tonality lane of
// the overlapped offline form also keeps one, for half of its ear's band groups, where the
// process may use kHelperCpus processors.)
//
// Strict fork-join: every `run_pair` posts one job and returns only when both
// halves have finished. The right-ear job lives on the caller's stack, so
// `run_pair` never returns (normally or by an exception) before it has ended.
// Posting allocates nothing: the job is a function pointer plus a pointer.
//
// The worker thread ("corvanite-ear-split") loads the SSE control register
// (MXCSR) of the thread that created it, so both ears run under the same
// flush-to-zero and denormals-are-zero modes. A failure of the right job is
// raised again on the caller after the left job has finished; a failure of the
// left job wins over one of the right job. Only the engine's thread calls
// `run_pair`, and calls never nest.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/contract.hpp"

namespace corvanite {

using EarSplitJobFn = void (*)(void* state);

// Processors the process must be allowed to use before the ear-split threads poll (the
// offline form keeps six threads busy: the engine's, its ear-split worker, two tonality lanes
// and their helpers; with fewer processors a polling thread would take one of theirs), and how
// long each polls before it sleeps: the caller for the end of a right half (usually about as
// long as its left half), the worker for the next job.
inline constexpr int kPollingCpus = 6;
inline constexpr std::chrono::microseconds kCallerPollWindow{60};
inline constexpr std::chrono::microseconds kWorkerPollWindow{30};
// Processors the process must be allowed to use before the offline form hands halves of its
// work to helper threads at all (the engine's ear-split worker, a helper per tonality lane).
// On one processor nothing runs side by side: a helper only adds two thread switches per
// hand-over. (On two, the helpers keep both busy: without them a processor waits whenever
// both lanes have caught up with the engine.)
inline constexpr int kHelperCpus = 2;

// Processors the process may run on (its affinity mask); 1 where the mask cannot be read.
int usable_processors();

// A posted job: a function and an untyped pointer to its record on the caller's stack.
struct EarSplitJob {
    EarSplitJobFn run = nullptr;
    void* state = nullptr;
};

// The block shared by the engine's thread and the worker. `job` is written before `posted`
// is raised and `failure_payload` before `finished` is (the counters' stores and loads are
// sequentially consistent). `mutex` guards only the sleeps and wake-ups: a side that sleeps
// says so first (`worker_sleeping`, `caller_sleeping`) and then tests the other's counter;
// the other raises its counter and then wakes it if it said so.
struct EarSplitShared {
    std::mutex mutex;
    EarSplitJob job;
    std::exception_ptr failure_payload;
    std::atomic<std::uint64_t> posted{0};    // jobs posted
    std::atomic<std::uint64_t> finished{0};  // jobs the worker ended
    std::atomic<bool> shutdown{false};
    std::atomic<bool> worker_sleeping{false};
    std::atomic<bool> caller_sleeping{false};
    std::atomic<bool> polling{false};        // both sides poll for a while before they sleep
    std::condition_variable job_ready;
    std::condition_variable job_done;
};

// One ear's half of a pair, held until the job takes it out. A second start finds
// it empty and stops with "ear-split job ran twice".
template <typename Half>
struct EarSplitHalf {
    std::optional<Half> half;

    static void run(void* state) {
        auto* self = static_cast<EarSplitHalf*>(state);
        if (!self->half.has_value()) {
            contract_stop("ear-split job ran twice");
        }
        Half taken = std::move(*self->half);
        self->half.reset();
        taken();
    }
};

class EarSplitWorker {
public:
    // Spawns the thread; stops with "failed to spawn ear-split worker thread: ..." if it cannot.
    EarSplitWorker();
    // Stops and joins the thread; a job still posted is not run.
    ~EarSplitWorker();
    EarSplitWorker(const EarSplitWorker&) = delete;
    EarSplitWorker& operator=(const EarSplitWorker&) = delete;

    // Runs `right` on the worker and `left` on the calling thread; returns when both ended.
    template <typename Left, typename Right>
    void run_pair(Left&& left, Right&& right) {
        EarSplitHalf<std::decay_t<Left>> left_record{std::forward<Left>(left)};
        EarSplitHalf<std::decay_t<Right>> right_record{std::forward<Right>(right)};
        run_pair_erased(EarSplitJob{&EarSplitHalf<std::decay_t<Left>>::run, &left_record},
                        EarSplitJob{&EarSplitHalf<std::decay_t<Right>>::run, &right_record});
    }

    // The type-erased form of `run_pair`; both records must outlive the call.
    void run_pair_erased(EarSplitJob left, EarSplitJob right);

    // For runs that post pairs back to back (the offline form): where the process may use at
    // least kPollingCpus processors, the worker polls for the next job and the caller for the
    // right half's end for a short while before either sleeps, which spares the wake-up of a
    // sleeping thread (tens of microseconds). Elsewhere nothing changes.
    void poll_between_pairs();
    // Whether `poll_between_pairs` took effect: the worker has a processor of its own.
    bool polls_between_pairs() const { return shared_->polling.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<EarSplitShared> shared_;
    std::optional<std::thread> thread_;
};

// Runs a pair on `worker`, or, without one, the left job and then the right job on
// the calling thread, with the same results.
template <typename Left, typename Right>
void run_ear_pair(EarSplitWorker* worker, Left&& left, Right&& right) {
    if (worker != nullptr) {
        worker->run_pair(std::forward<Left>(left), std::forward<Right>(right));
        return;
    }
    left();
    right();
}

}  // namespace corvanite
