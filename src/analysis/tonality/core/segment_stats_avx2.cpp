// AVX2 forms of the component search's segment passes.
#include <immintrin.h>

#include "analysis/tonality/core/segment_stats.hpp"

namespace corvanite::tonality {

namespace {

// Adds the lanes in pairs, an order unlike the scalar left-to-right sum, so the totals may differ
// in their last bits.
double lane_sum(__m256d v) {
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, v);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

// Ties keep the earlier lane, and a NaN lane after the first fails the > test and is skipped.
double lane_max(__m256d v) {
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, v);
    double m = lanes[0];
    for (const double x : lanes) m = x > m ? x : m;
    return m;
}

double lane_min(__m256d v) {
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, v);
    double m = lanes[0];
    for (const double x : lanes) m = x < m ? x : m;
    return m;
}

SegmentStats stats_avx2(const double* values, std::size_t count) {
    // Every lane's extremes start at values[0], as in the scalar form, so count must be at least
    // 1.
    const __m256d first = _mm256_set1_pd(values[0]);
    __m256d sum0 = _mm256_setzero_pd();
    __m256d sum1 = _mm256_setzero_pd();
    __m256d highest = first;
    __m256d lowest = first;
    // Collects per lane the masks of values unequal to zero; _CMP_NEQ_UQ is true for NaN and false
    // for -0.0, matching the scalar `value == 0.0` test.
    __m256d nonzero = _mm256_setzero_pd();
    const __m256d zero = _mm256_setzero_pd();
    std::size_t j = 0;
    // Takes eight values per step into two accumulators; count = 19 runs two steps over 16 values
    // and leaves 3 for the tail.
    for (; j + 8 <= count; j += 8) {
        const __m256d a = _mm256_loadu_pd(values + j);
        const __m256d b = _mm256_loadu_pd(values + j + 4);
        sum0 = _mm256_add_pd(sum0, a);
        sum1 = _mm256_add_pd(sum1, b);
        // The maximum returns its second operand unless the first is greater: NaN never wins.
        highest = _mm256_max_pd(a, highest);
        highest = _mm256_max_pd(b, highest);
        lowest = _mm256_min_pd(a, lowest);
        lowest = _mm256_min_pd(b, lowest);
        nonzero = _mm256_or_pd(nonzero, _mm256_cmp_pd(a, zero, _CMP_NEQ_UQ));
        nonzero = _mm256_or_pd(nonzero, _mm256_cmp_pd(b, zero, _CMP_NEQ_UQ));
    }
    SegmentStats stats;
    // Value j lands in lane j mod 4 of sum0 or sum1; the two are added lanewise before the lanes
    // are combined.
    stats.sum = lane_sum(_mm256_add_pd(sum0, sum1));
    stats.highest = lane_max(highest);
    stats.lowest = lane_min(lowest);
    // movemask gathers the mask lanes' sign bits, so 0 means no lane saw a nonzero value.
    stats.silent = _mm256_movemask_pd(nonzero) == 0;
    // Finishes the last count mod 8 values with the scalar rules on top of the vector totals; for
    // count below 8 the vector part contributes a sum of +0.0 and leaves the extremes at
    // values[0].
    for (; j < count; ++j) {
        const double value = values[j];
        stats.sum += value;
        stats.silent = stats.silent && value == 0.0;
        stats.highest = value > stats.highest ? value : stats.highest;
        stats.lowest = value < stats.lowest ? value : stats.lowest;
    }
    return stats;
}

void remove_mean_avx2(const double* values, double mean, double* out, std::size_t count) {
    const __m256d mean4 = _mm256_set1_pd(mean);
    std::size_t j = 0;
    // Each lane does the same single IEEE subtraction as the scalar loop, so every output equals
    // the scalar form's exactly.
    for (; j + 4 <= count; j += 4) {
        _mm256_storeu_pd(out + j, _mm256_sub_pd(_mm256_loadu_pd(values + j), mean4));
    }
    for (; j < count; ++j) {
        out[j] = values[j] - mean;
    }
}

}  // namespace

SegmentKernels avx2_segment_kernels() { return SegmentKernels{&stats_avx2, &remove_mean_avx2}; }

}  // namespace corvanite::tonality
