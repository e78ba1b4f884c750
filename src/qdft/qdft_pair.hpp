#pragma once
// The engine's two constant-Q transforms, one per ear, with their readout buffers.

#include <complex>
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

struct QdftPair {
    Qdft left;
    Qdft right;
    std::vector<std::complex<float>> left_output;   // K values, filled by the readout
    std::vector<std::complex<float>> right_output;

    // Both transforms and both outputs back to their state after construction.
    void reset();
    // The larger N_0 of the two channels: read-outs are valid from this sample count on.
    std::uint64_t latency_samples() const;
};

// Builds both transforms with the engine's parameters (1296 bins each), left first.
QdftPair build_qdft_pair(float sample_rate_hz);
QdftPair build_qdft_pair(float sample_rate_hz, QdftCpuFeatures features);

}  // namespace corvanite
