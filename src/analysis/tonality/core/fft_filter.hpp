#pragma once
// The real transforms (and their buffers) with which one band group computes the
// autocorrelation of its blocks of N samples. The rectified blocks and energy prefix sums of
// kEnergyChains bands are prepared together, each in its own slot, before their transforms.
//
// A block zero-padded to M points has the same circular autocorrelation as the linear one at
// every lag up to M - N, so M only needs to reach N + (lags read) - 1. The transforms take
// the shortest length of kAcfTransformLengths that reaches (else 2N): lengths whose kept
// plans (tuned_plans.hpp) run markedly faster than 2N and than the next longer length (1600,
// 3200, 6400 and 10752 points serve the four groups' longest lag windows, 1280, 1536 and 3072
// the shorter windows of the higher bands).
//
// Two bands that both need a transform share one: the complex transform of x + i y gives both
// spectra, and one complex transform of half the length both autocorrelations (their power
// spectra are even: even_pair_inverse.hpp). FFTW's complex plans of these lengths run two bands
// about a quarter faster than two real pairs.

#include <array>
#include <cstddef>
#include <vector>

#include "analysis/tonality/core/acf_energies.hpp"
#include "analysis/tonality/core/acf_kernels.hpp"
#include "analysis/tonality/core/even_pair_inverse.hpp"
#include "stft/fftw_owners.hpp"

namespace corvanite::tonality {

inline constexpr std::array<std::size_t, 7> kAcfTransformLengths = {1280, 1536, 1600, 3072, 3200, 6400, 10752};

// M for blocks of `block_length` samples whose autocorrelation is read at lags below
// `lag_count` (at most 3N/4 of them are read).
std::size_t acf_transform_length(std::size_t block_length, std::size_t lag_count);

// The real transforms of one length.
struct AcfTransform {
    std::size_t length = 0;  // M
    FftwPlan forward;        // input slot 0 to `spectrum`, run on any slot
    FftwPlan inverse;        // `spectrum` to `output`
    FftwPlan pair_forward;   // complex, pair slot 0 to `pair_spectrum`, run on either pair slot
    FftwPlan pair_fold;      // complex forward of M / 2 points, `fold` to `folded`
    EvenFoldTable fold_table;
};

struct FftFilter {
    FftwArray<double> input;           // kEnergyChains slots of M: rectified blocks, zero from N on
    FftwArray<fftw_complex> spectrum;  // M / 2 + 1 bins
    FftwArray<double> output;          // M: the unnormalised autocorrelation
    FftwArray<double> energy;          // kEnergyChains slots of N + 1 prefix sums of the squared rectified block
    // Two bands at once: the rectified blocks of slots 2p and 2p + 1 as the real and imaginary
    // parts of pair slot p (M complex values, zero from N on), their transform, the fold of the
    // two power spectra and its transform (even_pair_inverse.hpp).
    FftwArray<fftw_complex> pair_input;     // kEnergyChains / 2 slots of M
    FftwArray<fftw_complex> pair_spectrum;  // M
    FftwArray<fftw_complex> fold;           // M / 2
    FftwArray<fftw_complex> folded;         // M / 2
    FftwArray<double> second_output;        // M: the second band's autocorrelation of a pair
    std::vector<AcfTransform> transforms;  // ascending lengths, the last of length M
    std::size_t length = 0;            // M, the longest transform
    std::size_t block_length = 0;      // N
    AcfKernels kernels{};

    // Plans (the kept ones, tuned_plans.hpp) and zeroed buffers for blocks of `block_length` samples whose
    // autocorrelation is read at lags below `lag_count`, with shorter transforms for bands
    // read at fewer lags.
    static FftFilter create(std::size_t block_length, std::size_t lag_count);

    // The largest lag count the longest transform gives without wrap-around.
    std::size_t lag_limit() const { return length - block_length + 1; }
    // The shortest transform that gives `lags` lags (at most lag_limit()) without wrap-around.
    const AcfTransform& transform_for(std::size_t lags) const;
    double* input_slot(std::size_t slot) const { return input.data() + slot * length; }
    double* energy_slot(std::size_t slot) const { return energy.data() + slot * (block_length + 1); }
    fftw_complex* pair_slot(std::size_t pair) const { return pair_input.data() + pair * length; }
};

}  // namespace corvanite::tonality
