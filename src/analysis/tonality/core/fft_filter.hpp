#pragma once
// The 2N-point real transforms (and their buffers) with which one band group computes the
// autocorrelation of its blocks of N samples.

#include <cstddef>

#include "analysis/tonality/core/acf_kernels.hpp"
#include "analysis/tonality/core/fftw_owners.hpp"

namespace corvanite::tonality {

struct FftFilter {
    FftwArray<double> input;          // 2N: the rectified block; the upper half stays zero
    FftwArray<fftw_complex> spectrum;  // N + 1 bins
    FftwArray<double> output;         // 2N: the unnormalised autocorrelation
    FftwArray<double> energy;         // N + 1 prefix sums of the squared rectified block
    FftwPlan forward;
    FftwPlan inverse;
    std::size_t length = 0;           // 2N
    AcfKernels kernels{};

    // Plans (FFTW_ESTIMATE) and zeroed buffers for blocks of `block_length` samples.
    static FftFilter create(std::size_t block_length);
};

}  // namespace corvanite::tonality
