#pragma once
// What a stage receives at a hop, and what one processing call returns.

#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/engine/analysis_frame.hpp"
#include "stft/stft.hpp"

namespace corvanite {

// The constant-Q readout of a hop: fresh copies of the two channels' bin values.
struct QdftReadout {
    std::vector<std::complex<float>> left;   // 1296 bins
    std::vector<std::complex<float>> right;  // 1296 bins
    std::uint64_t sample_index = 0;          // sample count at the readout
    std::uint64_t hop_size = 0;
    float sample_rate_hz = 0.0f;
};

// Made at each hop, dropped at its end.
struct HopInputs {
    std::optional<StftFrame> stft_8192;
    std::optional<StftFrame> stft_2048;
    std::optional<QdftReadout> cqt;
    // Set by a stage that wrote a product into the current frame.
    bool updated = false;
};

struct ProcessOutput {
    std::vector<AnalysisFrame> frames;  // one copy per hop of the call at which a stage published
    bool stopped = false;               // the running flag was found cleared
};

}  // namespace corvanite
