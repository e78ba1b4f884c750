#pragma once
// The 2N-point real transforms (and their buffers) with which one band group computes the
// autocorrelation of its blocks of N samples. The rectified blocks and energy prefix sums of
// kEnergyChains bands are prepared together, each in its own slot, before their transforms.

#include <cstddef>

#include "analysis/tonality/core/acf_energies.hpp"
#include "analysis/tonality/core/acf_kernels.hpp"
#include "analysis/tonality/core/fftw_owners.hpp"

namespace corvanite::tonality {

struct FftFilter {
    FftwArray<double> input;           // kEnergyChains slots of 2N: rectified blocks, upper halves zero
    FftwArray<fftw_complex> spectrum;  // N + 1 bins
    FftwArray<double> output;          // 2N: the unnormalised autocorrelation
    FftwArray<double> energy;          // kEnergyChains slots of N + 1 prefix sums of the squared rectified block
    FftwPlan forward;                  // made on slot 0, run on any slot
    FftwPlan inverse;
    std::size_t length = 0;            // 2N
    AcfKernels kernels{};

    // Plans (FFTW_ESTIMATE) and zeroed buffers for blocks of `block_length` samples.
    static FftFilter create(std::size_t block_length);

    double* input_slot(std::size_t slot) const { return input.data() + slot * length; }
    double* energy_slot(std::size_t slot) const { return energy.data() + slot * (length / 2 + 1); }
};

}  // namespace corvanite::tonality
