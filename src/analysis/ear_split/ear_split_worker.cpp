#include "analysis/ear_split/ear_split_worker.hpp"

#include <pthread.h>

#include <string>
#include <system_error>

#include "core/fp_env.hpp"

namespace corvanite {
namespace {

// The OS keeps 15 characters of a thread name; logs use the full name.
constexpr const char* kEarSplitThreadOsName = "corvanite-ear-s";

void ear_split_worker_loop(EarSplitShared& shared) {
    for (;;) {
        EarSplitJob job;
        {
            std::unique_lock lock(shared.mutex);
            for (;;) {
                // Shutdown is checked before the slot: a job still posted then is not run.
                if (shared.shutdown) {
                    return;
                }
                if (shared.job.has_value()) {
                    job = *shared.job;
                    shared.job.reset();
                    break;
                }
                shared.job_ready.wait(lock);
            }
        }
        std::exception_ptr failure;
        try {
            job.run(job.state);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(shared.mutex);
            if (failure) {
                shared.failure_payload = std::move(failure);
            }
            shared.in_flight = false;
        }
        shared.job_done.notify_all();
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
    std::unique_lock lock(shared.mutex);
    shared.job_done.wait(lock, [&] { return !shared.in_flight; });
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
        shared_->shutdown = true;
    }
    shared_->job_ready.notify_one();
    if (thread_.has_value() && thread_->joinable()) {
        thread_->join();
    }
    thread_.reset();
}

void EarSplitWorker::run_pair_erased(EarSplitJob left, EarSplitJob right) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->in_flight || shared_->job.has_value()) {
            contract_stop("EarSplitWorker::run_pair re-entered while a job is in flight");
        }
        shared_->job = right;
        shared_->in_flight = true;
    }
    shared_->job_ready.notify_one();
    try {
        left.run(left.state);
    } catch (...) {
        // The right job uses the caller's stack: wait for it, drop its failure,
        // and let the left job's exception go on.
        (void)wait_for_ear_split_job(*shared_);
        throw;
    }
    if (std::exception_ptr failure = wait_for_ear_split_job(*shared_)) {
        std::rethrow_exception(failure);
    }
}

}  // namespace corvanite
