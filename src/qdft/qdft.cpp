/*
 * Runs a sliding DFT over a bank of logarithmically spaced bins, updated one sample at a time. The
 * constructor derives each bin's period, offset, weight and rotation factors. It decides whether
 * every bin window ends at the newest sample ("aligned"). When windowed and aligned on an AVX2
 * machine, it copies the per-bin constants into structure-of-arrays SIMD state. push_block writes
 * samples into a doubled ring and drives either the scalar or the SIMD update. read and reset take
 * the accumulators from bins_ or from simd_, according to which path is in use.
 */
#include "qdft/qdft.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/contract.hpp"
#include "core/numeric.hpp"
#include "qdft/update_kernels.hpp"

namespace corvanite {

// __builtin_cpu_init must run before __builtin_cpu_supports; AVX-512 is reported only together
// with AVX2.
QdftCpuFeatures QdftCpuFeatures::detect() {
    __builtin_cpu_init();
    QdftCpuFeatures features;
    features.avx2 = __builtin_cpu_supports("avx2") != 0;
    features.avx512f = features.avx2 && __builtin_cpu_supports("avx512f") != 0;
    return features;
}

Qdft::Qdft(float sample_rate_hz, float fmin_hz, float fmax_hz, float resolution, float quality, float latency,
           std::optional<QdftWindow> window)
    : Qdft(sample_rate_hz, fmin_hz, fmax_hz, resolution, quality, latency, window, QdftCpuFeatures::detect()) {}

Qdft::Qdft(float sample_rate_hz, float fmin_hz, float fmax_hz, float resolution, float quality, float latency,
           std::optional<QdftWindow> window, QdftCpuFeatures features)
    : window_(window) {
    const double rate = sample_rate_hz;
    const double fmin = fmin_hz;
    const double fmax = fmax_hz;
    const double bins_per_octave = resolution;
    constexpr double two_pi = 2.0 * std::numbers::pi;

    // The number of bins spans the range at `resolution` bins per octave; 20 to 20480 Hz at 12 per
    // octave gives log2(1024) * 12 = 120 bins.
    const auto count = saturating_cast<std::uint64_t>(std::ceil(std::log2(fmax / fmin) * bins_per_octave));
    // a is the relative step between neighbouring bins; at 12 per octave it is about 0.0595.
    const double a = std::exp2(1.0 / bins_per_octave) - 1.0;
    // A negative quality selects b = 24.7 * a / 0.108, which is about 13.6 at 12 bins per octave.
    const double b = quality < 0.0f ? 24.7 * a / 0.108 : static_cast<double>(quality);
    // Latency in [-1, 1] maps to v in [0, 1]. At v = 0 every offset is 0; at v = 1 each offset is
    // N_0 - N_k, rounded up, so the windows end together.
    const double v = std::clamp(static_cast<double>(latency) * 0.5 + 0.5, 0.0, 1.0);

    bins_.resize(count);
    std::uint64_t first_period = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        QdftBin& bin = bins_[k];
        const double f = fmin * std::exp2(static_cast<double>(k) / bins_per_octave);
        // q = f / (a f + b) and period = ceil(q * rate / f), at least 1, so a lower bin gets a
        // longer window.
        const double q = f / (a * f + b);
        const auto n = saturating_cast<std::uint64_t>(std::ceil(q * rate / f));
        bin.period = std::max<std::uint64_t>(n, 1);
        if (k == 0) {
            first_period = bin.period;
        }
        // The offset uses the unclamped n, scaled by v and rounded up.
        bin.offset = saturating_cast<std::uint64_t>(
            std::ceil((static_cast<double>(first_period) - static_cast<double>(n)) * v));
        bin.quality = q;
        bin.weight = 1.0 / static_cast<double>(bin.period);
        bin.frequency = static_cast<float>(f);
        // The delay, in seconds, from the end of bin k's window to the newest sample; it is never
        // negative.
        bin.latency = static_cast<float>(
            std::max((static_cast<double>(first_period) - static_cast<double>(bin.offset)) / rate, 0.0));
        // The fiddle factor is e^(-i 2π q). The twiddles are the rotations at (q + j) 2π / N for j
        // = -1, 0 and 1; read combines the two side rotations with the centre one when a window is
        // set.
        bin.fiddle = {std::cos(-two_pi * q), std::sin(-two_pi * q)};
        for (int j = -1; j <= 1; ++j) {
            const double theta = (q + j) * two_pi / static_cast<double>(bin.period);
            bin.twiddles[j + 1] = {std::cos(theta), std::sin(theta)};
        }
    }

    // Each bin reads V[o_k] and, unless aligned, V[o_k + N_k]: both must lie inside the
    // ring view of N_0 + 1 samples. Only degenerate parameters (a zero or negative rate,
    // a negative resolution) break this; reading past the ring is never acceptable.
    constexpr std::uint64_t ring_limit = std::numeric_limits<std::size_t>::max() / 4;
    // This keeps 2 * (N_0 + 1) floats well inside the size_t range for the ring allocation.
    contract(first_period < ring_limit, "QDFT bin windows must fit the input ring");
    aligned_ = true;
    for (const QdftBin& bin : bins_) {
        contract(bin.offset <= first_period && bin.period <= first_period - bin.offset,
                 "QDFT bin windows must fit the input ring");
        // Aligned means offset + period = N_0 for every bin, so the incoming sample of every bin
        // is the sample just pushed.
        aligned_ = aligned_ && bin.offset + bin.period == first_period;
    }

    // The SIMD state is built only for a windowed, aligned bank on AVX2; otherwise push_bins
    // updates bin.accumulators.
    if (window_ && aligned_ && features.avx2) {
        QdftSimdState& s = simd_.emplace();
        const std::size_t n = bins_.size();
        s.offsets.resize(n);
        for (auto* array : {&s.weights, &s.fiddle_re, &s.fiddle_im}) {
            array->resize(n);
        }
        for (int j = 0; j < 3; ++j) {
            s.twiddle_re[j].resize(n);
            s.twiddle_im[j].resize(n);
            s.accumulator_re[j].assign(n, 0.0);
            s.accumulator_im[j].assign(n, 0.0);
        }
        for (std::size_t k = 0; k < n; ++k) {
            const QdftBin& bin = bins_[k];
            // Offsets are stored as int32 for the vector kernels, so each must fit.
            contract(bin.offset <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()),
                     "QDFT input offsets must fit the SIMD index width");
            s.offsets[k] = static_cast<std::int32_t>(bin.offset);
            s.weights[k] = bin.weight;
            s.fiddle_re[k] = bin.fiddle.re;
            s.fiddle_im[k] = bin.fiddle.im;
            for (int j = 0; j < 3; ++j) {
                s.twiddle_re[j][k] = bin.twiddles[j].re;
                s.twiddle_im[j][k] = bin.twiddles[j].im;
            }
        }
        s.use_avx2 = features.avx2;
        s.use_avx512 = features.avx2 && features.avx512f;
    }

    // The ring holds two copies of L = N_0 + 1 samples, so a view of L samples starting anywhere
    // in the first copy is contiguous.
    ring_length_ = static_cast<std::size_t>(first_period) + 1;
    ring_.assign(2 * ring_length_, 0.0f);
    cursor_ = 0;
}

void Qdft::push(float sample) { push_block(std::span<const float>(&sample, 1)); }

// A run of B samples that does not cross the ring's wrap (cursor c, c + B <= L) is one
// pass. Sample i lands at ring[c + i] and ring[c + i + L], and after it the view is
// ring + c + i + 1, so every bin reads its input for sample i at view + i with
// view = ring + c + 1. The second copies are written before the pass: they lie past the
// end of every earlier view in the run. The first copies are written after it: until
// then ring[c + i] still holds the sample that the views before sample i read there.
// Each view therefore holds, at every place a bin reads, what it holds when the samples
// are pushed one by one.
void Qdft::push_block(std::span<const float> samples) {
    while (!samples.empty()) {
        // A run stops at the wrap. With L = 100, cursor 95 and 10 samples, the loop makes one run
        // of 5, then another of 5 from cursor 0.
        const std::size_t run = std::min(samples.size(), ring_length_ - cursor_);
        const std::span<const float> block = samples.first(run);
        float* first_copy = ring_.data() + cursor_;
        float* second_copy = first_copy + ring_length_;
        std::copy(block.begin(), block.end(), second_copy);
        const float* view = first_copy + 1;
        if (simd_) {
            push_simd(view, block);
        } else {
            push_bins(view, block);
        }
        std::copy(block.begin(), block.end(), first_copy);
        cursor_ += run;
        // After the run fills the first copy up to its end, the cursor goes back to 0.
        if (cursor_ == ring_length_) {
            cursor_ = 0;
        }
        samples = samples.subspan(run);
    }
}

void Qdft::push_bins(const float* view, std::span<const float> samples) {
    const std::size_t count = samples.size();
    for (QdftBin& bin : bins_) {
        const float* outgoing = view + bin.offset;
        // When aligned, view + offset + period is first_copy + L, the second copy, which holds the
        // block, so the block itself is read.
        const float* incoming = aligned_ ? samples.data() : view + bin.offset + bin.period;
        const double w = bin.weight;
        const QdftComplex f = bin.fiddle;
        const QdftComplex t0 = bin.twiddles[0];
        const QdftComplex t1 = bin.twiddles[1];
        const QdftComplex t2 = bin.twiddles[2];
        QdftComplex y0 = bin.accumulators[0];
        QdftComplex y1 = bin.accumulators[1];
        QdftComplex y2 = bin.accumulators[2];
        // Without a window only the centre accumulator is updated; y0 and y2 are written back
        // unchanged.
        if (window_) {
            for (std::size_t i = 0; i < count; ++i) {
                const QdftComplex delta = qdft::sliding_delta(incoming[i], outgoing[i], w, f.re, f.im);
                qdft::rotate_accumulator(y0.re, y0.im, delta, t0.re, t0.im);
                qdft::rotate_accumulator(y1.re, y1.im, delta, t1.re, t1.im);
                qdft::rotate_accumulator(y2.re, y2.im, delta, t2.re, t2.im);
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                const QdftComplex delta = qdft::sliding_delta(incoming[i], outgoing[i], w, f.re, f.im);
                qdft::rotate_accumulator(y1.re, y1.im, delta, t1.re, t1.im);
            }
        }
        bin.accumulators[0] = y0;
        bin.accumulators[1] = y1;
        bin.accumulators[2] = y2;
    }
}

void Qdft::push_simd(const float* view, std::span<const float> samples) {
    QdftSimdState& s = *simd_;
    const std::size_t n = bins_.size();
    std::size_t k = 0;
    if (s.use_avx512) {
        k = qdft::update_simd_avx512(s, view, samples.data(), samples.size(), n);
    } else if (s.use_avx2) {
        k = qdft::update_simd_avx2(s, view, samples.data(), samples.size(), n);
    }
    // The vector kernels return how many bins they handled; the rest, up to n, are updated one bin
    // at a time.
    for (; k < n; ++k) {
        qdft::update_simd_bin(s, k, view, samples);
    }
}

void Qdft::read(std::span<std::complex<float>> out) const {
    contract(out.size() == bins_.size(), "QDFT readout length must equal the bin count");
    for (std::size_t k = 0; k < bins_.size(); ++k) {
        QdftComplex y[3];
        if (simd_) {
            for (int j = 0; j < 3; ++j) {
                y[j] = {simd_->accumulator_re[j][k], simd_->accumulator_im[j][k]};
            }
        } else {
            for (int j = 0; j < 3; ++j) {
                y[j] = bins_[k].accumulators[j];
            }
        }
        // With a window, the output is a * y1 + (b / 2) * (y0 + y2); without one, it is the centre
        // accumulator alone.
        if (window_) {
            const double a = window_->a;
            const double half_b = window_->b / 2.0f;
            out[k] = {static_cast<float>(a * y[1].re + half_b * (y[0].re + y[2].re)),
                      static_cast<float>(a * y[1].im + half_b * (y[0].im + y[2].im))};
        } else {
            out[k] = {static_cast<float>(y[1].re), static_cast<float>(y[1].im)};
        }
    }
}

// Both ring copies and the accumulators of both paths are zeroed, so the next push starts from
// silence whichever path is active.
void Qdft::reset() {
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    cursor_ = 0;
    for (QdftBin& bin : bins_) {
        for (QdftComplex& y : bin.accumulators) {
            y = {};
        }
    }
    if (simd_) {
        for (int j = 0; j < 3; ++j) {
            std::fill(simd_->accumulator_re[j].begin(), simd_->accumulator_re[j].end(), 0.0);
            std::fill(simd_->accumulator_im[j].begin(), simd_->accumulator_im[j].end(), 0.0);
        }
    }
}

}  // namespace corvanite
