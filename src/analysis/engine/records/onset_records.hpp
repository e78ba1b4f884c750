#pragma once
// The onset records of the frame (products OnsetEnvelopeStereo and OnsetFluxSpectrumStereo).
// The envelope record carries sample index, hop and rate directly instead of a stamp.

#include <cstdint>

#include "analysis/values/shared_arrays.hpp"
#include "analysis/values/window_stamp.hpp"

namespace corvanite {

struct OnsetEnvelopeRecord {
    std::uint64_t sample_index = 0;
    std::uint64_t hop_size = 0;
    float sample_rate_hz = 0.0f;
    float left = 0.0f;   // onset value of each ear, 0 ... 1
    float right = 0.0f;
    float mono = 0.0f;   // (left + right) / 2
    float left_flux_centroid_hz = 0.0f;
    float right_flux_centroid_hz = 0.0f;
    float left_flux_spread = 0.0f;  // 0 (one bin) ... 1 (even over all bins)
    float right_flux_spread = 0.0f;
};

struct OnsetFluxSpectrumRecord {
    SharedF32 left;   // positive flux per bin, 4096
    SharedF32 right;
    WindowStamp stamp;  // of the 8192-point frame
    std::uint64_t fft_size = 0;  // N
};

}  // namespace corvanite
