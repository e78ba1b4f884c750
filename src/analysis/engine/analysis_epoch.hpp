#pragma once
// Locates a per-hop item in the sample stream; ties a scene's views to the feature rings.

#include <cstdint>
#include <string>

namespace corvanite {

struct AnalysisEpoch {
    std::uint64_t sample_index = 0;  // the stft_epoch or cqt_epoch of the views it locates
    std::uint64_t hop_index = 0;     // sample_index / hop_size, 0 when hop_size is 0
    float sample_rate_hz = 0.0f;
    std::uint64_t hop_size = 0;

    static AnalysisEpoch at(std::uint64_t sample_index, float sample_rate_hz, std::uint64_t hop_size);

    friend bool operator==(const AnalysisEpoch&, const AnalysisEpoch&) = default;
};

// The printed form: "AnalysisEpoch { sample_index: 1024, hop_index: 2, sample_rate_hz: 48000.0, hop_size: 512 }".
std::string debug_string(const AnalysisEpoch& epoch);

}  // namespace corvanite
