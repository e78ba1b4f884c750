#pragma once
// The real transforms (and their buffers) with which one band group computes the
// autocorrelation of its blocks of N samples. The rectified blocks and energy prefix sums of
// kEnergyChains bands are prepared together, each in its own slot, before their transforms.
//
// A block zero-padded to M points has the same circular autocorrelation as the linear one at
// every lag up to M - N, so M only needs to reach N + (lags read) - 1. The transforms use
// M = 25N/16 (a power of two times 25: 1600, 3200, 6400 and 12800 points for the four groups),
// which FFTW's estimated plans run markedly faster than 2N, and fall back to 2N where that
// would not reach far enough.

#include <cstddef>

#include "analysis/tonality/core/acf_energies.hpp"
#include "analysis/tonality/core/acf_kernels.hpp"
#include "analysis/tonality/core/fftw_owners.hpp"

namespace corvanite::tonality {

// M for blocks of `block_length` samples whose autocorrelation is read at lags below
// `lag_count`.
std::size_t acf_transform_length(std::size_t block_length, std::size_t lag_count);

struct FftFilter {
    FftwArray<double> input;           // kEnergyChains slots of M: rectified blocks, zero from N on
    FftwArray<fftw_complex> spectrum;  // M / 2 + 1 bins
    FftwArray<double> output;          // M: the unnormalised autocorrelation
    FftwArray<double> energy;          // kEnergyChains slots of N + 1 prefix sums of the squared rectified block
    FftwPlan forward;                  // made on slot 0, run on any slot
    FftwPlan inverse;
    std::size_t length = 0;            // M
    std::size_t block_length = 0;      // N
    AcfKernels kernels{};

    // Plans (FFTW_ESTIMATE) and zeroed buffers for blocks of `block_length` samples whose
    // autocorrelation is read at lags below `lag_count`.
    static FftFilter create(std::size_t block_length, std::size_t lag_count);

    // The largest lag count the transforms give without wrap-around.
    std::size_t lag_limit() const { return length - block_length + 1; }
    double* input_slot(std::size_t slot) const { return input.data() + slot * length; }
    double* energy_slot(std::size_t slot) const { return energy.data() + slot * (block_length + 1); }
};

}  // namespace corvanite::tonality
