// AVX2 form of four resonator channels: lane c of every vector belongs to channel c, and each
// lane performs the scalar form's operations in the scalar form's order (no fused
// multiply-adds), so the outputs equal the scalar form's bit for bit.
#include <immintrin.h>

#include "analysis/tonality/frontend/resonator_channel.hpp"

namespace corvanite::tonality {

namespace {

using Complex = ResonatorChannel::Complex;

// _mm256_set_pd takes the highest lane first, so channels[0] lands in lane 0; the lane-to-channel
// reads below rely on this.
template <typename Get>
__m256d lanes(const ResonatorChannel* channels, Get get) {
    return _mm256_set_pd(get(channels[3]), get(channels[2]), get(channels[1]), get(channels[0]));
}

}  // namespace

// Runs four channels over the same samples and appends 2 * Re(y) of each to its output. It keeps
// every channel's state in registers for the whole span and writes the updated histories back only
// at the end. Each lane loads its own input history.
void resonate_four_avx2(ResonatorChannel* channels, std::span<const double> samples, BandSignal* outputs) {
    __m256d b_re[5], b_im[5], a_re[5], a_im[5], x[4], y_re[5], y_im[5];
    for (std::size_t k = 0; k < 5; ++k) {
        b_re[k] = lanes(channels, [k](const ResonatorChannel& c) { return c.numerator[k].re; });
        b_im[k] = lanes(channels, [k](const ResonatorChannel& c) { return c.numerator[k].im; });
        a_re[k] = lanes(channels, [k](const ResonatorChannel& c) { return c.denominator[k].re; });
        a_im[k] = lanes(channels, [k](const ResonatorChannel& c) { return c.denominator[k].im; });
        y_re[k] = lanes(channels, [k](const ResonatorChannel& c) { return c.output_history[k].re; });
        y_im[k] = lanes(channels, [k](const ResonatorChannel& c) { return c.output_history[k].im; });
    }
    for (std::size_t k = 0; k < 4; ++k) {
        x[k] = lanes(channels, [k](const ResonatorChannel& c) { return c.input_history[k]; });
    }

    // Each output grows by samples.size() before the loop, so the loop can write through raw
    // pointers; out[c] points at this call's first new sample. With no samples, nothing is
    // appended and the histories are written back unchanged.
    double* out[4];
    for (std::size_t c = 0; c < 4; ++c) {
        const std::size_t start = outputs[c].size();
        outputs[c].resize(start + samples.size());
        out[c] = outputs[c].data() + start;
    }
    const __m256d two = _mm256_set1_pd(2.0);
    alignas(32) double values[4];
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const __m256d input = _mm256_set1_pd(samples[i]);
        // The input is real, so each numerator term is a coefficient times one real sample; term k
        // > 0 pairs with the input k samples back.
        __m256d re = _mm256_mul_pd(b_re[0], input);
        __m256d im = _mm256_mul_pd(b_im[0], input);
#pragma GCC unroll 4
        for (std::size_t k = 1; k < 5; ++k) {
            re = _mm256_add_pd(re, _mm256_mul_pd(b_re[k], x[k - 1]));
            im = _mm256_add_pd(im, _mm256_mul_pd(b_im[k], x[k - 1]));
        }
#pragma GCC unroll 5
        for (std::size_t k = 0; k < 5; ++k) {
            // This subtracts the complex product a[k] * y[k] as one term: its real part is
            // a_re*y_re - a_im*y_im and its imaginary part is a_re*y_im + a_im*y_re. y[k] is the
            // output from k + 1 samples back.
            re = _mm256_sub_pd(re, _mm256_sub_pd(_mm256_mul_pd(a_re[k], y_re[k]), _mm256_mul_pd(a_im[k], y_im[k])));
            im = _mm256_sub_pd(im, _mm256_add_pd(_mm256_mul_pd(a_re[k], y_im[k]), _mm256_mul_pd(a_im[k], y_re[k])));
        }
#pragma GCC unroll 3
        // The delay lines shift from the oldest slot downward, so no value is overwritten before
        // it is copied.
        for (std::size_t k = 3; k > 0; --k) x[k] = x[k - 1];
        x[0] = input;
#pragma GCC unroll 4
        for (std::size_t k = 4; k > 0; --k) {
            y_re[k] = y_re[k - 1];
            y_im[k] = y_im[k - 1];
        }
        y_re[0] = re;
        y_im[0] = im;
        // _mm256_store_pd needs a 32-byte-aligned target, which `values` provides; lane c is then
        // channel c's sample.
        _mm256_store_pd(values, _mm256_mul_pd(two, re));
        out[0][i] = values[0];
        out[1][i] = values[1];
        out[2][i] = values[2];
        out[3][i] = values[3];
    }

    // These spill the registers to aligned arrays and transpose them back: history[k][c] is delay
    // k of channel c.
    alignas(32) double history[4][4];
    for (std::size_t k = 0; k < 4; ++k) _mm256_store_pd(history[k], x[k]);
    alignas(32) double history_re[5][4];
    alignas(32) double history_im[5][4];
    for (std::size_t k = 0; k < 5; ++k) {
        _mm256_store_pd(history_re[k], y_re[k]);
        _mm256_store_pd(history_im[k], y_im[k]);
    }
    for (std::size_t c = 0; c < 4; ++c) {
        for (std::size_t k = 0; k < 4; ++k) channels[c].input_history[k] = history[k][c];
        for (std::size_t k = 0; k < 5; ++k) channels[c].output_history[k] = Complex{history_re[k][c], history_im[k][c]};
    }
}

}  // namespace corvanite::tonality
