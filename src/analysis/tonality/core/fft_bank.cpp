#include "analysis/tonality/core/fft_bank.hpp"

#include <cmath>

#include "analysis/tonality/core/packed_power.hpp"
#include "stft/fftw_planner.hpp"

namespace corvanite::tonality {

std::vector<ComplexValue> complex_exponential_table(std::size_t first, std::size_t last, double step_angle) {
    std::vector<ComplexValue> table;
    table.reserve(last + 1 - first);
    for (std::size_t k = first; k <= last; ++k) {
        const double angle = -step_angle * static_cast<double>(k) * (1.0 / 16384.0);
        table.push_back({std::cos(angle), std::sin(angle)});
    }
    return table;
}

TonalityFftBank TonalityFftBank::create() {
    ensure_fftw_thread_safe();
    constexpr double kTwoPi = 6.283185307179586;
    TonalityFftBank bank;
    bank.transformed = FftwArray<fftw_complex>(kPackedLength);
    for (std::size_t s = 0; s < kSizeCount; ++s) {
        const int d = static_cast<int>(kMinTransform << s);
        const int g = static_cast<int>(kPackedLength) / d;
        bank.inputs[s] = FftwArray<fftw_complex>(kPackedLength);
        // The planner's estimate for a batch of 128-point transforms runs at half the speed of
        // the same transforms one by one (measured); the other batches are the faster form.
        bank.row_by_row[s] = d == 128;
        if (bank.row_by_row[s]) {
            bank.plans[s].reset(
                fftw_plan_dft_1d(d, bank.inputs[s].data(), bank.transformed.data(), FFTW_FORWARD, FFTW_ESTIMATE));
        } else {
            bank.plans[s].reset(fftw_plan_many_dft(1, &d, g, bank.inputs[s].data(), nullptr, 1, d,
                                                   bank.transformed.data(), nullptr, 1, d, FFTW_FORWARD,
                                                   FFTW_ESTIMATE));
        }
    }
    bank.twiddles.reserve(kPackedLength);
    for (std::size_t j = 0; j < kPackedLength; ++j) {
        const double angle = -kTwoPi * static_cast<double>(j) / static_cast<double>(kPackedLength);
        bank.twiddles.push_back({std::cos(angle), std::sin(angle)});
    }
    bank.split_twiddles = complex_exponential_table(0, kPackedLength - 1, kTwoPi);
    bank.packed.resize(kPackedLength / 2);
    for (std::size_t s = 0; s < kSizeCount; ++s) {
        bank.row_twiddles[s] = row_twiddle_table(bank.split_twiddles, kMinTransform << s);
    }
    bank.power_scratch.resize(kPackedLength);
    bank.packed_peak = select_packed_peak();
    bank.kernels = select_acf_kernels();
    return bank;
}

void TonalityFftBank::transform(std::size_t s) {
    if (!row_by_row[s]) {
        fftw_execute(plans[s].get());
        return;
    }
    const std::size_t d = kMinTransform << s;
    for (std::size_t offset = 0; offset < kPackedLength; offset += d) {
        fftw_execute_dft(plans[s].get(), inputs[s].data() + offset, transformed.data() + offset);
    }
}

}  // namespace corvanite::tonality
