#include "analysis/tonality/core/fft_filter.hpp"

#include "core/contract.hpp"
#include "stft/fftw_planner.hpp"

namespace corvanite::tonality {

std::size_t acf_transform_length(std::size_t block_length, std::size_t lag_count) {
    const std::size_t shorter = block_length / 16 * 25;
    const bool fits = block_length % 16 == 0 && lag_count >= 1 && shorter >= block_length + lag_count - 1;
    return fits ? shorter : 2 * block_length;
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
    const int n = static_cast<int>(filter.length);
    filter.forward.reset(fftw_plan_dft_r2c_1d(n, filter.input.data(), filter.spectrum.data(), FFTW_ESTIMATE));
    filter.inverse.reset(fftw_plan_dft_c2r_1d(n, filter.spectrum.data(), filter.output.data(), FFTW_ESTIMATE));
    // The plans run on every slot: each must share slot 0's alignment.
    for (std::size_t slot = 1; slot < kEnergyChains; ++slot) {
        contract(fftw_alignment_of(filter.input_slot(slot)) == fftw_alignment_of(filter.input.data()),
                 "ACF input slots must share the plan's alignment");
    }
    filter.kernels = select_acf_kernels();
    return filter;
}

}  // namespace corvanite::tonality
