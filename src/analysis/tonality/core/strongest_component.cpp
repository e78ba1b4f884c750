#include "analysis/tonality/core/strongest_component.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/tonality/core/packed_power.hpp"
#include "core/contract.hpp"

namespace corvanite::tonality {

namespace {

// Fills the rows of the batched input with z_j W_8192^(t j), each row from the one before,
// and clears what an earlier, longer segment left beyond them.
void fill_batch(TonalityFftBank& bank, std::size_t size_index, std::size_t d, std::size_t c) {
    const std::size_t g = kPackedLength / d;
    fftw_complex* rows = bank.inputs[size_index].data();
    const double* factors = &bank.twiddles[0].re;
    for (std::size_t j = 0; j < c; ++j) {
        rows[j][0] = bank.packed[j].re;
        rows[j][1] = bank.packed[j].im;
    }
    for (std::size_t t = 1; t < g; ++t) {
        bank.kernels.multiply_complex(&rows[t * d][0], &rows[(t - 1) * d][0], factors, c);
    }
    const std::size_t stale = bank.written[size_index];
    if (stale > c) {
        for (std::size_t t = 0; t < g; ++t) {
            std::memset(rows + t * d + c, 0, sizeof(fftw_complex) * (stale - c));
        }
    }
    bank.written[size_index] = c;
}

}  // namespace

ComponentEstimate strongest_component(std::span<const double> acf, std::uint64_t lo, std::uint64_t hi,
                                      TonalityFftBank& bank) {
    contract(lo <= hi && hi < acf.size() && hi - lo < kPackedLength, "index out of range");
    const std::size_t length = hi - lo + 1;
    const double* segment = acf.data() + lo;

    double sum = -0.0;
    bool silent = true;
    for (std::size_t j = 0; j < length; ++j) {
        sum += segment[j];
        silent = silent && segment[j] == 0.0;
    }
    if (silent) {
        // Every power is exactly 0, so bin 0 wins with magnitude 0.
        ComponentEstimate estimate;
        estimate.amplitude = 0.0 <= acf[0] ? 0.0 : acf[0];
        return estimate;
    }
    const double mean = sum / static_cast<double>(length);

    const std::size_t c = (length + 1) / 2;
    ComplexValue* packed = bank.packed.data();
    for (std::size_t j = 0; j < c; ++j) {
        const double even = segment[2 * j] - mean;
        const double odd = 2 * j + 1 < length ? segment[2 * j + 1] - mean : 0.0;
        packed[j] = {even, odd};
    }

    std::size_t d = kMinTransform;
    std::size_t size_index = 0;
    while (d < c) {
        d *= 2;
        ++size_index;
    }
    fill_batch(bank, size_index, d, c);
    bank.transform(size_index);

    const PowerPeak peak = bank.packed_peak(bank.transformed.data(), d, kPackedLength / d,
                                            bank.split_twiddles.data(), bank.row_twiddles[size_index].data(), bank.power_scratch.data());
    const std::size_t bin = peak.bin;
    const double best = peak.power;

    ComponentEstimate estimate;
    estimate.bin = bin;
    estimate.magnitude = std::sqrt(best);
    const double amplitude = 2.0 * estimate.magnitude / (0.5 * static_cast<double>(length));
    estimate.amplitude = amplitude <= acf[0] ? amplitude : acf[0];
    return estimate;
}

}  // namespace corvanite::tonality
