/*
 * Scalar forms of the segment passes, bundled into a SegmentKernels pair. select_segment_kernels
 * returns the AVX2 pair instead when the processor has AVX2.
 */
#include "analysis/tonality/core/segment_stats.hpp"

namespace corvanite::tonality {

namespace {

SegmentStats stats_scalar(const double* values, std::size_t count) {
    // The sum starts at -0.0 because adding -0.0 leaves any value unchanged, so a segment of all
    // -0.0 still sums to -0.0. The extremes start at values[0], which is why count must be at
    // least 1; the loop revisits that value without effect.
    SegmentStats stats{-0.0, values[0], values[0], true};
    for (std::size_t j = 0; j < count; ++j) {
        const double value = values[j];
        stats.sum += value;
        // -0.0 == 0.0 holds, so negative zeros still count as silent, while a NaN makes the
        // segment non-silent.
        stats.silent = stats.silent && value == 0.0;
        stats.highest = value > stats.highest ? value : stats.highest;
        stats.lowest = value < stats.lowest ? value : stats.lowest;
    }
    return stats;
}

void remove_mean_scalar(const double* values, double mean, double* out, std::size_t count) {
    for (std::size_t j = 0; j < count; ++j) {
        out[j] = values[j] - mean;
    }
}

}  // namespace

SegmentKernels scalar_segment_kernels() { return SegmentKernels{&stats_scalar, &remove_mean_scalar}; }

SegmentKernels select_segment_kernels() {
    return __builtin_cpu_supports("avx2") ? avx2_segment_kernels() : scalar_segment_kernels();
}

}  // namespace corvanite::tonality
