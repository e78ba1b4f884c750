#pragma once
// The auditory filter of one band of the tonality model: a fifth-order complex resonator at
// the band's centre frequency (48 kHz), impulse-invariant, with gain 1 at the centre. Its
// real output is twice the real part of the complex response.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "analysis/tonality/frontend/band_signal.hpp"

namespace corvanite::tonality {

struct ResonatorChannel {
    struct Complex {
        double re = 0.0;
        double im = 0.0;
    };

    std::array<double, 4> input_history{};    // x[n-1] ... x[n-4]
    std::array<Complex, 5> numerator{};       // b0 ... b4
    std::array<Complex, 5> denominator{};     // a1 ... a5 (a0 = 1)
    std::array<Complex, 5> output_history{};  // y[n-1] ... y[n-5]

    // The filter of band `band` (0 ... 52) with zero state.
    static ResonatorChannel create(std::size_t band);

    // Filters `samples` in order and appends 2 Re(y[n]) per sample to `output`.
    void process(std::span<const double> samples, BandSignal& output);
};

// Four channels over the same samples: channels[c].process(samples, outputs[c]) for c < 4. The
// AVX2 form runs the four recursions in the lanes of one vector, equal bit for bit.
using ResonateFourFn = void (*)(ResonatorChannel* channels, std::span<const double> samples,
                                BandSignal* outputs);
void resonate_four_scalar(ResonatorChannel* channels, std::span<const double> samples, BandSignal* outputs);
void resonate_four_avx2(ResonatorChannel* channels, std::span<const double> samples, BandSignal* outputs);
// The AVX2 form when the processor has AVX2, else the scalar form.
ResonateFourFn select_resonate_four();

// All `count` channels over the same samples: channels[c].process(samples, outputs[c]). The
// AVX2 form runs them four at a time, the AVX-512F form sixteen at a time (when every channel
// has the same input history, as channels fed the same stream from the start do), equal bit
// for bit.
using ResonateBandsFn = void (*)(ResonatorChannel* channels, std::size_t count, std::span<const double> samples,
                                 BandSignal* outputs);
void resonate_bands_scalar(ResonatorChannel* channels, std::size_t count, std::span<const double> samples,
                           BandSignal* outputs);
void resonate_bands_avx2(ResonatorChannel* channels, std::size_t count, std::span<const double> samples,
                         BandSignal* outputs);
void resonate_bands_avx512(ResonatorChannel* channels, std::size_t count, std::span<const double> samples,
                           BandSignal* outputs);
// The AVX-512F form when the processor has AVX-512F, else the AVX2 form when it has AVX2, else
// the scalar form.
ResonateBandsFn select_resonate_bands();

}  // namespace corvanite::tonality
