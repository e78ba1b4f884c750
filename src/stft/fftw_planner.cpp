/*
 * Guarded by `call_once`, both precisions' planners are switched to thread-safe before any plan is
 * made.
 */
#include "stft/fftw_planner.hpp"

#include <mutex>

#include <fftw3.h>

namespace corvanite {

void ensure_fftw_thread_safe() {
    static std::once_flag once;
    std::call_once(once, [] {
        fftw_make_planner_thread_safe();
        fftwf_make_planner_thread_safe();
    });
}

}  // namespace corvanite
