#pragma once
// The onset records of the frame (products OnsetEnvelopeStereo and OnsetFluxSpectrumStereo).
//
// Placeholders until the onset stage lands: its owner fills in the fields. The envelope
// record carries sample index, hop and rate directly instead of a stamp.

#include <cstdint>

#include "analysis/engine/window_stamp.hpp"

namespace corvanite {

struct OnsetEnvelopeRecord {
    std::uint64_t sample_index = 0;
    std::uint64_t hop_size = 0;
    float sample_rate_hz = 0.0f;
};

struct OnsetFluxSpectrumRecord {
    WindowStamp stamp;
};

}  // namespace corvanite
