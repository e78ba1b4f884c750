#include "analysis/ear_split/ear_split_worker.hpp"

#include <pthread.h>
#include <sched.h>

#include <immintrin.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "core/fp_env.hpp"

namespace corvanite {
namespace {

// The OS keeps 15 characters of a thread name; logs use the full name.
constexpr const char* kEarSplitThreadOsName = "corvanite-ear-s";

// Polls `ready` for up to `window` while `shared.polling` is set; true once it holds.
template <typename Ready>
bool poll_for(const EarSplitShared& shared, std::chrono::microseconds window, Ready ready) {
    if (!shared.polling.load(std::memory_order_relaxed)) {
        return ready();
    }
    const auto until = std::chrono::steady_clock::now() + window;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) {
                return true;
            }
            _mm_pause();
        }
        if (std::chrono::steady_clock::now() >= until) {
            return ready();
        }
    }
}

void ear_split_worker_loop(EarSplitShared& shared) {
    std::uint64_t taken = 0;
    const auto job_or_shutdown = [&] {
        // Sequentially consistent: read after `worker_sleeping` is set, against the caller's
        // raise of `posted` and its read of that flag.
        return shared.shutdown.load() || shared.posted.load() != taken;
    };
    for (;;) {
        if (!poll_for(shared, kWorkerPollWindow, job_or_shutdown)) {
            std::unique_lock lock(shared.mutex);
            shared.worker_sleeping.store(true);
            shared.job_ready.wait(lock, job_or_shutdown);
            shared.worker_sleeping.store(false);
        }
        // Shutdown is checked before the job: a job still posted then is not run.
        if (shared.shutdown.load()) {
            return;
        }
        const EarSplitJob job = shared.job;
        ++taken;
        std::exception_ptr failure;
        try {
            job.run(job.state);
        } catch (...) {
            failure = std::current_exception();
        }
        shared.failure_payload = std::move(failure);
        shared.finished.store(taken);
        if (shared.caller_sleeping.load()) {
            // Taking the lock orders this wake-up after the caller's test of `finished`.
            { std::lock_guard lock(shared.mutex); }
            shared.job_done.notify_all();
        }
    }
}

void ear_split_thread_main(std::shared_ptr<EarSplitShared> shared, std::uint32_t mxcsr) {
    write_fp_control(mxcsr);
    pthread_setname_np(pthread_self(), kEarSplitThreadOsName);
    try {
        ear_split_worker_loop(*shared);
    } catch (...) {
        // Nothing outside a job can fail; a failure here must still not end the process.
    }
}

// Waits for the posted job and takes its failure out of the shared block.
std::exception_ptr wait_for_ear_split_job(EarSplitShared& shared) {
    const std::uint64_t posted = shared.posted.load(std::memory_order_relaxed);
    // Sequentially consistent, like the worker's test of `posted`.
    const auto done = [&] { return shared.finished.load() == posted; };
    if (!poll_for(shared, kCallerPollWindow, done)) {
        std::unique_lock lock(shared.mutex);
        shared.caller_sleeping.store(true);
        shared.job_done.wait(lock, done);
        shared.caller_sleeping.store(false);
    }
    return std::exchange(shared.failure_payload, nullptr);
}

}  // namespace

EarSplitWorker::EarSplitWorker() : shared_(std::make_shared<EarSplitShared>()) {
    const std::uint32_t mxcsr = read_fp_control();
    try {
        thread_.emplace(ear_split_thread_main, shared_, mxcsr);
    } catch (const std::system_error& error) {
        throw ContractStop(std::string("failed to spawn ear-split worker thread: ") + error.code().message());
    }
}

EarSplitWorker::~EarSplitWorker() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->shutdown.store(true);
    }
    shared_->job_ready.notify_one();
    if (thread_.has_value() && thread_->joinable()) {
        thread_->join();
    }
    thread_.reset();
}

int usable_processors() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof(cpus), &cpus) != 0) {
        return 1;
    }
    return std::max(CPU_COUNT(&cpus), 1);
}

void EarSplitWorker::poll_between_pairs() {
    if (usable_processors() >= kPollingCpus) {
        shared_->polling.store(true);
    }
}

void EarSplitWorker::run_pair_erased(EarSplitJob left, EarSplitJob right) {
    EarSplitShared& shared = *shared_;
    const std::uint64_t posted = shared.posted.load(std::memory_order_relaxed);
    if (shared.finished.load(std::memory_order_acquire) != posted) {
        contract_stop("EarSplitWorker::run_pair re-entered while a job is in flight");
    }
    shared.job = right;
    shared.posted.store(posted + 1);
    if (shared.worker_sleeping.load()) {
        // Taking the lock orders this wake-up after the worker's test of `posted`.
        { std::lock_guard lock(shared.mutex); }
        shared.job_ready.notify_one();
    }
    try {
        left.run(left.state);
    } catch (...) {
        // The right job uses the caller's stack: wait for it, drop its failure,
        // and let the left job's exception go on.
        (void)wait_for_ear_split_job(shared);
        throw;
    }
    if (std::exception_ptr failure = wait_for_ear_split_job(shared)) {
        std::rethrow_exception(failure);
    }
}

}  // namespace corvanite
