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

// Stamps the frame's rate, hop and STFT epoch from the long-transform spectrum a stage used.
inline void stamp_stft_epoch(AnalysisFrame& frame, const StftFrame& spectrum) {
    frame.sample_rate_hz = spectrum.sample_rate_hz;
    frame.hop_size = spectrum.hop_size;
    frame.stft_epoch = spectrum.sample_index;
}

// Stamps the frame's rate, hop and constant-Q epoch from the readout a stage used.
inline void stamp_cqt_epoch(AnalysisFrame& frame, const QdftReadout& readout) {
    frame.sample_rate_hz = readout.sample_rate_hz;
    frame.hop_size = readout.hop_size;
    frame.cqt_epoch = readout.sample_index;
}

// A frame of the overlapped offline form, with the engine's sample count at its hop.
struct HopFrame {
    std::uint64_t sample_count = 0;
    AnalysisFrame frame;
};

struct ProcessOutput {
    std::vector<AnalysisFrame> frames;  // one copy per hop of the call at which a stage published
    bool stopped = false;               // the running flag was found cleared
};

}  // namespace corvanite
