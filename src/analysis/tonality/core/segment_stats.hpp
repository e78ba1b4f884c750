#pragma once
// The first passes of the component search over its ACF segment: the sum, the extremes and
// whether every value is zero, then the mean-free copy. The forms differ only in the order of
// the sum (so in its rounding); the extremes, the zero test and each difference are exact.

#include <cstddef>

namespace corvanite::tonality {

struct SegmentStats {
    double sum = 0.0;
    double highest = 0.0;  // the first value where none is greater (NaN never wins later)
    double lowest = 0.0;
    bool silent = true;    // every value == 0.0
};

struct SegmentKernels {
    // Of values[0 ... count - 1], count at least 1.
    SegmentStats (*stats)(const double* values, std::size_t count);
    // out[j] = values[j] - mean for j < count.
    void (*remove_mean)(const double* values, double mean, double* out, std::size_t count);
};

SegmentKernels scalar_segment_kernels();
SegmentKernels avx2_segment_kernels();
// The AVX2 set when the processor has AVX2, else the scalar set.
SegmentKernels select_segment_kernels();

}  // namespace corvanite::tonality
