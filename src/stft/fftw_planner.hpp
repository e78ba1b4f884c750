#pragma once
// FFTW's planner is not thread-safe by default, and two engines live side by side
// during a restart. Every constructor that makes plans calls this first.

namespace corvanite {

// Makes the f32 and f64 planners thread-safe; runs once per process.
void ensure_fftw_thread_safe();

}  // namespace corvanite
