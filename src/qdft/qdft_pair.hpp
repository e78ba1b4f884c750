#pragma once
// The engine's two constant-Q transforms, one per ear, with their readout buffers.
//
// The engine hands the pair one stereo sample at a time; the pair queues them and pushes
// each full queue, and the queue before every readout, into both transforms as one
// block. The readout therefore sees exactly the state after its sample, with the same
// values bit for bit as pushing sample by sample, at a fraction of the memory traffic.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qdft/qdft.hpp"

namespace corvanite {

// The engine's transform parameters: nine octaves of 144 bins from 27.5 Hz, constant Q,
// every window ending at the newest sample, a Hann window applied in the frequency domain.
inline constexpr float kQdftFminHz = 27.5f;
inline constexpr float kQdftFmaxHz = 14080.0f;
inline constexpr float kQdftBinsPerOctave = 144.0f;
inline constexpr float kQdftQuality = 0.0f;
inline constexpr float kQdftLatency = 1.0f;
inline constexpr QdftWindow kQdftWindow{0.5f, -0.5f};
// Samples per channel that the pair queues before it pushes them as one block.
inline constexpr std::size_t kQdftBlockSamples = 512;

struct QdftPair {
    Qdft left;
    Qdft right;
    std::vector<std::complex<float>> left_output;   // K values, filled by the readout
    std::vector<std::complex<float>> right_output;
    // Queued samples not yet in the transforms: the first `queued` of each, capacity
    // kQdftBlockSamples. Whoever reads `left` or `right` directly flushes first.
    std::vector<float> queued_left;
    std::vector<float> queued_right;
    std::size_t queued = 0;

    // One stereo sample into the queue; a full queue goes into both transforms.
    void push(float left_sample, float right_sample);
    // The queued samples into both transforms, left then right, as one block each.
    void flush();
    // Flushes, then reads both transforms into `left_output` and `right_output`.
    void read_outputs();
    // Both transforms and both outputs back to their state after construction; queued
    // samples are dropped.
    void reset();
    // The larger N_0 of the two channels: read-outs are valid from this sample count on.
    std::uint64_t latency_samples() const;
};

// Builds both transforms with the engine's parameters (1296 bins each), left first.
QdftPair build_qdft_pair(float sample_rate_hz);
QdftPair build_qdft_pair(float sample_rate_hz, QdftCpuFeatures features);

}  // namespace corvanite
