#pragma once
// One frame of the tonality model: 256 samples of its 48 kHz signal.

#include <array>
#include <cstdint>

namespace corvanite::tonality {

struct TonalityFrame {
    std::uint64_t frame_index = 0;         // stands for 48 kHz sample frame_index * 256
    double tonality = 0.0;                 // T(n), tu_HMS: the largest specific tonality
    double dominant_frequency_hz = 0.0;    // of the band that holds that largest value
    double mean_tonality = 0.0;            // over the qualifying frames
    double ewma_tonality = 0.0;            // of the qualifying frames, time constant 20 s
    std::array<float, 53> specific_tonality{};  // T'(z), z = 0.5 ... 26.5, tu_HMS per Bark_HMS
};

}  // namespace corvanite::tonality
