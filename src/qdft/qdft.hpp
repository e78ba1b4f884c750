#pragma once
// Constant-Q sliding DFT of one channel.
//
// Every bin k is a sliding DFT over its own window of N_k samples (N_k shrinks as the
// bin frequency grows, so every bin spans the same number of cycles Q_k). `push` updates
// every bin with one sample, `push_block` with a run of samples; `read` gives the current
// bin values at any moment.
//
// A block is one pass over the bins: each bin takes the block's samples one after the
// other with its accumulators held in registers, so its state and constants are loaded
// once per block instead of once per sample. Every bin still performs, sample by sample,
// exactly the operations of `push`, so a block gives the same values bit for bit as the
// same samples pushed one by one.
//
// With a window (a, b) each bin keeps three accumulators (the bin and its two
// half-bin neighbours at j = -1, 0, +1) and the readout applies the three-term window
// in the frequency domain: out = a * Y0 + (b / 2) * (Y-1 + Y+1).
//
// Precision: the recursion is f64, the input ring and the readout are f32.
// The update has a scalar form and, when every bin reads the newest sample as input
// (`aligned`), a window is given and the processor has AVX2, a structure-of-arrays form
// run with AVX2 (4 bins per step) or AVX-512F (8 bins per step, gathered inputs). All
// forms perform the same operations in the same order without fused multiply-adds and
// give identical values bit for bit. The form is chosen once, at construction.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qdft/aligned_allocator.hpp"

namespace corvanite {

struct QdftComplex {
    double re = 0.0;
    double im = 0.0;
};

// The three-term spectral window a + b * cos; (0.5, -0.5) is a Hann window.
struct QdftWindow {
    float a = 0.5f;
    float b = -0.5f;
};

struct QdftBin {
    QdftComplex fiddle;                // e^(-2 pi i Q_k)
    QdftComplex twiddles[3];           // e^(+2 pi i (Q_k + j) / N_k), j = -1, 0, +1
    QdftComplex accumulators[3];       // Y_k,-1, Y_k,0, Y_k,+1
    double quality = 0.0;              // Q_k
    std::uint64_t period = 1;          // N_k, window length in samples (>= 1)
    std::uint64_t offset = 0;          // o_k, start of the bin's window inside the ring view
    double weight = 1.0;               // 1 / N_k
    float frequency = 0.0f;            // f_k in Hz
    float latency = 0.0f;              // (N_0 - o_k) / sample rate, seconds
};

// Structure-of-arrays copy of the bins for the vector updates; present only when the
// window is given, every bin is aligned and the processor reports AVX2. While present,
// the update and the readout use its accumulators (the bins' own stay at 0).
struct QdftSimdState {
    qdft::AlignedVector<std::int32_t> offsets;
    qdft::AlignedVector<double> weights;
    qdft::AlignedVector<double> fiddle_re;
    qdft::AlignedVector<double> fiddle_im;
    qdft::AlignedVector<double> twiddle_re[3];
    qdft::AlignedVector<double> twiddle_im[3];
    qdft::AlignedVector<double> accumulator_re[3];
    qdft::AlignedVector<double> accumulator_im[3];
    bool use_avx512 = false;
    bool use_avx2 = false;
};

// Processor features the update may use. `detect` reads the processor once;
// tests pass a subset of what the processor has to exercise each form.
struct QdftCpuFeatures {
    bool avx2 = false;
    bool avx512f = false;
    static QdftCpuFeatures detect();
};

class Qdft {
public:
    // All parameters in f32 as the caller holds them; construction itself runs in f64.
    // fmin/fmax in Hz, `resolution` bins per octave, `quality` 0 for constant Q
    // (negative: Q grows with frequency), `latency` in [-1, 1] (1: every window ends at
    // the newest sample). Stops with "QDFT input offsets must fit the SIMD index width"
    // when an offset exceeds the signed 32-bit range while the vector state is built, and
    // with "QDFT bin windows must fit the input ring" for parameters whose bin windows
    // would reach outside the input ring.
    Qdft(float sample_rate_hz, float fmin_hz, float fmax_hz, float resolution, float quality, float latency,
         std::optional<QdftWindow> window);
    Qdft(float sample_rate_hz, float fmin_hz, float fmax_hz, float resolution, float quality, float latency,
         std::optional<QdftWindow> window, QdftCpuFeatures features);

    // One sample into the ring and every bin. Never allocates.
    void push(float sample);
    // The samples in order, as many `push` calls would, in passes over the bins that
    // each take the whole run up to the ring's wrap. Never allocates.
    void push_block(std::span<const float> samples);

    // Writes the K current bin values; `out` must hold exactly K values (else a contract stop).
    void read(std::span<std::complex<float>> out) const;

    // Back to the state after construction: ring, cursor and all accumulators zeroed.
    void reset();

    std::size_t bin_count() const { return bins_.size(); }
    // N_0, the period of bin 0: the transform's latency in samples (0 without bins).
    std::uint64_t first_period() const { return bins_.empty() ? 0 : bins_.front().period; }
    std::span<const QdftBin> bins() const { return bins_; }
    std::size_t ring_length() const { return ring_length_; }
    std::size_t ring_size() const { return ring_.size(); }
    std::span<const float> ring() const { return ring_; }
    std::size_t cursor() const { return cursor_; }
    bool aligned() const { return aligned_; }
    const std::optional<QdftWindow>& window() const { return window_; }
    const std::optional<QdftSimdState>& simd() const { return simd_; }

private:
    // One pass over the bins for `samples`; `view` is the ring view after the first of
    // them, and the view after sample i is view + i.
    void push_bins(const float* view, std::span<const float> samples);
    void push_simd(const float* view, std::span<const float> samples);

    std::vector<QdftBin> bins_;
    std::vector<float, qdft::RingAllocator<float>> ring_;
    std::optional<QdftSimdState> simd_;
    std::size_t ring_length_ = 1;
    std::size_t cursor_ = 0;
    std::optional<QdftWindow> window_;
    bool aligned_ = true;
};

}  // namespace corvanite
