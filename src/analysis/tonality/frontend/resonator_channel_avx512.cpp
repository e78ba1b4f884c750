// AVX-512F form of the band resonators: sixteen channels in the lanes of two vectors per pass,
// so that two independent recursions overlap their latencies. Each lane performs the scalar
// form's operations in the scalar form's order (no fused multiply-adds), so the outputs equal
// the scalar form's bit for bit. Lanes without a channel run on zero coefficients and are
// neither stored nor written back.
// GCC 12's AVX-512 headers start some permutes from an undefined register and warn about it.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <algorithm>

#include "analysis/tonality/frontend/resonator_channel.hpp"

namespace corvanite::tonality {

namespace {

using Complex = ResonatorChannel::Complex;

constexpr std::size_t kLanes = 8;
constexpr std::size_t kVectors = 2;
constexpr std::size_t kPassChannels = kLanes * kVectors;

template <typename Get>
__m512d lanes(const ResonatorChannel* channels, std::size_t count, Get get) {
    alignas(64) double values[kLanes] = {};
    for (std::size_t c = 0; c < std::min(count, kLanes); ++c) {
        values[c] = get(channels[c]);
    }
    return _mm512_load_pd(values);
}

// Channels [0, count) of one pass, count <= 16.
void resonate_pass(ResonatorChannel* channels, std::size_t count, std::span<const double> samples,
                   BandSignal* outputs) {
    __m512d b_re[kVectors][5], b_im[kVectors][5], a_re[kVectors][5], a_im[kVectors][5];
    __m512d y_re[kVectors][5], y_im[kVectors][5];
    // Every channel has seen the same samples, so the input history is one broadcast per delay.
    __m512d x[4];
    for (std::size_t v = 0; v < kVectors; ++v) {
        const ResonatorChannel* first = channels + v * kLanes;
        const std::size_t lane_count = count > v * kLanes ? count - v * kLanes : 0;
        for (std::size_t k = 0; k < 5; ++k) {
            b_re[v][k] = lanes(first, lane_count, [k](const ResonatorChannel& c) { return c.numerator[k].re; });
            b_im[v][k] = lanes(first, lane_count, [k](const ResonatorChannel& c) { return c.numerator[k].im; });
            a_re[v][k] = lanes(first, lane_count, [k](const ResonatorChannel& c) { return c.denominator[k].re; });
            a_im[v][k] = lanes(first, lane_count, [k](const ResonatorChannel& c) { return c.denominator[k].im; });
            y_re[v][k] = lanes(first, lane_count, [k](const ResonatorChannel& c) { return c.output_history[k].re; });
            y_im[v][k] = lanes(first, lane_count, [k](const ResonatorChannel& c) { return c.output_history[k].im; });
        }
    }
    for (std::size_t k = 0; k < 4; ++k) {
        x[k] = _mm512_set1_pd(channels[0].input_history[k]);
    }

    double* out[kPassChannels] = {};
    for (std::size_t c = 0; c < count; ++c) {
        const std::size_t start = outputs[c].size();
        outputs[c].resize(start + samples.size());
        out[c] = outputs[c].data() + start;
    }
    const __m512d two = _mm512_set1_pd(2.0);
    alignas(64) double values[kPassChannels];
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const __m512d input = _mm512_set1_pd(samples[i]);
#pragma GCC unroll 2
        for (std::size_t v = 0; v < kVectors; ++v) {
            __m512d re = _mm512_mul_pd(b_re[v][0], input);
            __m512d im = _mm512_mul_pd(b_im[v][0], input);
#pragma GCC unroll 4
            for (std::size_t k = 1; k < 5; ++k) {
                re = _mm512_add_pd(re, _mm512_mul_pd(b_re[v][k], x[k - 1]));
                im = _mm512_add_pd(im, _mm512_mul_pd(b_im[v][k], x[k - 1]));
            }
#pragma GCC unroll 5
            for (std::size_t k = 0; k < 5; ++k) {
                re = _mm512_sub_pd(re, _mm512_sub_pd(_mm512_mul_pd(a_re[v][k], y_re[v][k]),
                                                     _mm512_mul_pd(a_im[v][k], y_im[v][k])));
                im = _mm512_sub_pd(im, _mm512_add_pd(_mm512_mul_pd(a_re[v][k], y_im[v][k]),
                                                     _mm512_mul_pd(a_im[v][k], y_re[v][k])));
            }
#pragma GCC unroll 4
            for (std::size_t k = 4; k > 0; --k) {
                y_re[v][k] = y_re[v][k - 1];
                y_im[v][k] = y_im[v][k - 1];
            }
            y_re[v][0] = re;
            y_im[v][0] = im;
            _mm512_store_pd(values + v * kLanes, _mm512_mul_pd(two, re));
        }
#pragma GCC unroll 3
        for (std::size_t k = 3; k > 0; --k) x[k] = x[k - 1];
        x[0] = input;
        if (count == kPassChannels) {
#pragma GCC unroll 16
            for (std::size_t c = 0; c < kPassChannels; ++c) {
                out[c][i] = values[c];
            }
        } else {
            for (std::size_t c = 0; c < count; ++c) {
                out[c][i] = values[c];
            }
        }
    }

    alignas(64) double history[4][kLanes];
    for (std::size_t k = 0; k < 4; ++k) _mm512_store_pd(history[k], x[k]);
    alignas(64) double history_re[5][kPassChannels];
    alignas(64) double history_im[5][kPassChannels];
    for (std::size_t v = 0; v < kVectors; ++v) {
        for (std::size_t k = 0; k < 5; ++k) {
            _mm512_store_pd(history_re[k] + v * kLanes, y_re[v][k]);
            _mm512_store_pd(history_im[k] + v * kLanes, y_im[v][k]);
        }
    }
    for (std::size_t c = 0; c < count; ++c) {
        for (std::size_t k = 0; k < 4; ++k) channels[c].input_history[k] = history[k][0];
        for (std::size_t k = 0; k < 5; ++k) channels[c].output_history[k] = Complex{history_re[k][c], history_im[k][c]};
    }
}

}  // namespace

void resonate_bands_avx512(ResonatorChannel* channels, std::size_t count, std::span<const double> samples,
                           BandSignal* outputs) {
    // The passes broadcast one input history: channels that have seen different samples run alone.
    const bool shared_history = std::all_of(channels, channels + count, [&](const ResonatorChannel& c) {
        return c.input_history == channels[0].input_history;
    });
    if (!shared_history) {
        resonate_bands_scalar(channels, count, samples, outputs);
        return;
    }
    for (std::size_t first = 0; first < count; first += kPassChannels) {
        resonate_pass(channels + first, std::min(kPassChannels, count - first), samples, outputs + first);
    }
}

}  // namespace corvanite::tonality
