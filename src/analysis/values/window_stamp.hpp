#pragma once
// The window of the sample stream that a per-product record describes.

#include <cstdint>

namespace corvanite {

struct WindowStamp {
    std::uint64_t sample_index = 0;   // where the window ends on the engine's sample axis
    std::int64_t centre_index = 0;    // sample_index - window_length / 2 (negative early on)
    std::uint64_t window_length = 0;  // samples
    std::uint64_t hop_size = 0;       // the hop of the source
    std::uint64_t centre_offset = 0;  // window_length / 2
    float sample_rate_hz = 0.0f;
    float fill_ratio = 0.0f;          // min(sample_index / window_length, 1); 1 for a 0 window

    // The common form: a window of `window_length` samples ending at `sample_index`.
    static WindowStamp ending_at(std::uint64_t sample_index, std::uint64_t window_length, std::uint64_t hop_size,
                                 float sample_rate_hz);

    friend bool operator==(const WindowStamp&, const WindowStamp&) = default;
};

}  // namespace corvanite
