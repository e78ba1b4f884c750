#include "analysis/tonality/core/strongest_component.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/contract.hpp"

namespace corvanite::tonality {

namespace {

// Fills the rows of the batched input with z_j W_8192^(t j) and clears what an earlier,
// longer segment left beyond them.
void fill_batch(TonalityFftBank& bank, std::size_t size_index, std::size_t d, std::size_t c) {
    const std::size_t g = kPackedLength / d;
    fftw_complex* rows = bank.inputs[size_index].data();
    const ComplexValue* z = bank.packed.data();
    const ComplexValue* w = bank.twiddles.data();
    const std::size_t stale = bank.written[size_index];
    for (std::size_t t = 0; t < g; ++t) {
        fftw_complex* row = rows + t * d;
        std::size_t k = 0;  // t * j mod 8192
        for (std::size_t j = 0; j < c; ++j) {
            const ComplexValue tw = w[k];
            row[j][0] = z[j].re * tw.re - z[j].im * tw.im;
            row[j][1] = z[j].re * tw.im + z[j].im * tw.re;
            k = (k + t) & (kPackedLength - 1);
        }
        if (stale > c) {
            std::memset(row + c, 0, sizeof(fftw_complex) * (stale - c));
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
    for (std::size_t j = 0; j < length; ++j) {
        sum += segment[j];
    }
    const double mean = sum / static_cast<double>(length);

    const std::size_t c = (length + 1) / 2;
    ComplexValue* packed = bank.packed.data();
    for (std::size_t j = 0; j < c; ++j) {
        const double even = segment[2 * j] - mean;
        const double odd = 2 * j + 1 < length ? segment[2 * j + 1] - mean : 0.0;
        packed[j] = {even, odd};
    }

    std::size_t d = 256;
    std::size_t size_index = 0;
    while (d < c) {
        d *= 2;
        ++size_index;
    }
    fill_batch(bank, size_index, d, c);
    fftw_execute(bank.plans[size_index].get());

    // Split the packed transform into the real segment's spectrum, bins 0 ... 8192.
    const fftw_complex* z = bank.spectrum.data();
    double* power = bank.power.data();
    const ComplexValue* w = bank.split_twiddles.data();
    const double z0_sum = z[0][0] + z[0][1];
    const double z0_diff = z[0][0] - z[0][1];
    power[0] = z0_sum * z0_sum;
    power[kPackedLength] = z0_diff * z0_diff;
    power[kPackedLength / 2] = z[kPackedLength / 2][0] * z[kPackedLength / 2][0] +
                               z[kPackedLength / 2][1] * z[kPackedLength / 2][1];
    for (std::size_t q = 1; q < kPackedLength / 2; ++q) {
        const double z1_re = z[q][0];
        const double z1_im = z[q][1];
        const double z2_re = z[kPackedLength - q][0];
        const double z2_im = -z[kPackedLength - q][1];
        const double e_re = (z1_re + z2_re) * 0.5;
        const double e_im = (z1_im + z2_im) * 0.5;
        // O = -i (Z1 - Z2) / 2
        const double o_re = (z1_im - z2_im) * 0.5;
        const double o_im = -(z1_re - z2_re) * 0.5;
        const double wo_re = w[q].re * o_re - w[q].im * o_im;
        const double wo_im = w[q].re * o_im + w[q].im * o_re;
        const double lo_re = e_re + wo_re;
        const double lo_im = e_im + wo_im;
        const double hi_re = e_re - wo_re;
        const double hi_im = e_im - wo_im;
        power[q] = lo_re * lo_re + lo_im * lo_im;
        power[kPackedLength - q] = hi_re * hi_re + hi_im * hi_im;
    }

    std::uint64_t bin = 0;
    double best = power[0];
    for (std::size_t q = 1; q <= kPackedLength; ++q) {
        if (power[q] > best) {
            best = power[q];
            bin = q;
        }
    }

    ComponentEstimate estimate;
    estimate.bin = bin;
    estimate.magnitude = std::sqrt(best);
    const double amplitude = 2.0 * estimate.magnitude / (0.5 * static_cast<double>(length));
    estimate.amplitude = amplitude <= acf[0] ? amplitude : acf[0];
    return estimate;
}

}  // namespace corvanite::tonality
