/*
 * Chooses one band group's transform lengths and builds their plans and buffers. Every plan is
 * made on the first slot of the shared buffers and run on the others, so create checks that all
 * slots share that alignment. Transforms are kept in ascending length, so transform_for returns
 * the shortest one that reaches the lags asked for, and stops the program where none does.
 */
#include "analysis/tonality/core/fft_filter.hpp"

#include <algorithm>

#include "analysis/tonality/core/tuned_plans.hpp"
#include "core/contract.hpp"
#include "stft/fftw_planner.hpp"

namespace corvanite::tonality {

namespace {

bool reaches(std::size_t length, std::size_t block_length, std::size_t lags) {
    // Circular and linear autocorrelation agree at lags up to length - N, which gives length - N +
    // 1 lags; for N = 1024, 1280 points give 257.
    return length > block_length && length - block_length + 1 >= lags;
}

}  // namespace

std::size_t acf_transform_length(std::size_t block_length, std::size_t lag_count) {
    // Lags are clamped to 1 ... 3N/4, so even a lag count of 0 needs length > N.
    const std::size_t lags = std::max<std::size_t>(std::min(lag_count, 3 * block_length / 4), 1);
    for (const std::size_t length : kAcfTransformLengths) {
        // The lengths are ascending, so the first fit is the shortest; for N = 1024 and 300 lags,
        // 1280 gives 257 (too few) and 1536 gives 513.
        if (length < 2 * block_length && reaches(length, block_length, lags)) {
            return length;
        }
    }
    return 2 * block_length;
}

FftFilter FftFilter::create(std::size_t block_length, std::size_t lag_count) {
    ensure_fftw_thread_safe();
    FftFilter filter;
    filter.block_length = block_length;
    filter.length = acf_transform_length(block_length, lag_count);
    filter.input = FftwArray<double>(kEnergyChains * filter.length);
    filter.spectrum = FftwArray<fftw_complex>(filter.length / 2 + 1);
    filter.output = FftwArray<double>(filter.length);
    filter.energy = FftwArray<double>(kEnergyChains * (block_length + 1));
    filter.pair_input = FftwArray<fftw_complex>(kEnergyChains / 2 * filter.length);
    filter.pair_spectrum = FftwArray<fftw_complex>(filter.length);
    filter.fold = FftwArray<fftw_complex>(filter.length / 2);
    filter.folded = FftwArray<fftw_complex>(filter.length / 2);
    filter.second_output = FftwArray<double>(filter.length);
    std::vector<std::size_t> lengths;
    for (const std::size_t length : kAcfTransformLengths) {
        // Shorter lengths that give at least lags 0 and 1 (length ≥ N + 1), all below M, so the
        // list stays ascending with M last.
        if (length < filter.length && reaches(length, block_length, 2)) {
            lengths.push_back(length);
        }
    }
    lengths.push_back(filter.length);
    for (const std::size_t length : lengths) {
        AcfTransform transform;
        transform.length = length;
        const int m = static_cast<int>(length);
        transform.forward.reset(make_tuned_plan(
            [&](unsigned flags) { return fftw_plan_dft_r2c_1d(m, filter.input.data(), filter.spectrum.data(), flags); }));
        transform.inverse.reset(make_tuned_plan(
            [&](unsigned flags) { return fftw_plan_dft_c2r_1d(m, filter.spectrum.data(), filter.output.data(), flags); }));
        fftw_complex* pair_input = filter.pair_input.data();
        transform.pair_forward.reset(make_tuned_plan([&](unsigned flags) {
            return fftw_plan_dft_1d(m, pair_input, filter.pair_spectrum.data(), FFTW_FORWARD, flags);
        }));
        transform.pair_fold.reset(make_tuned_plan([&](unsigned flags) {
            return fftw_plan_dft_1d(m / 2, filter.fold.data(), filter.folded.data(), FFTW_FORWARD, flags);
        }));
        // EvenFoldTable::create requires a multiple of four: every listed length is one, and the
        // 2N fallback is one only for even N.
        transform.fold_table = EvenFoldTable::create(length);
        filter.transforms.push_back(std::move(transform));
    }
    clear_after_planning(filter.input);
    clear_after_planning(filter.pair_input);
    // The plans run on every slot: each must share slot 0's alignment.
    for (std::size_t slot = 1; slot < kEnergyChains; ++slot) {
        contract(fftw_alignment_of(filter.input_slot(slot)) == fftw_alignment_of(filter.input.data()),
                 "ACF input slots must share the plan's alignment");
    }
    contract(fftw_alignment_of(&filter.pair_slot(1)[0][0]) == fftw_alignment_of(&filter.pair_slot(0)[0][0]),
             "ACF pair slots must share the plan's alignment");
    filter.kernels = select_acf_kernels();
    return filter;
}

const AcfTransform& FftFilter::transform_for(std::size_t lags) const {
    for (const AcfTransform& transform : transforms) {
        if (reaches(transform.length, block_length, lags)) {
            return transform;
        }
    }
    // Reached only where lags exceed lag_limit(), since the last transform has length M > N.
    contract_stop("ACF lags beyond the transform's reach");
}

}  // namespace corvanite::tonality
