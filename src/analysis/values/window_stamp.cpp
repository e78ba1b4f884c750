/*
 * Builds the stamp of a window that ends at a given sample, deriving its centre and how much of it
 * the stream has filled so far.
 */
#include "analysis/values/window_stamp.hpp"

#include <algorithm>

namespace corvanite {

WindowStamp WindowStamp::ending_at(std::uint64_t sample_index, std::uint64_t window_length, std::uint64_t hop_size,
                                   float sample_rate_hz) {
    WindowStamp stamp;
    stamp.sample_index = sample_index;
    stamp.window_length = window_length;
    stamp.centre_offset = window_length / 2;
    // The subtraction is signed so early windows get a negative centre: ending at 512 with a
    // length of 2048 gives -512.
    stamp.centre_index = static_cast<std::int64_t>(sample_index) - static_cast<std::int64_t>(window_length / 2);
    stamp.hop_size = hop_size;
    stamp.sample_rate_hz = sample_rate_hz;
    // Ending at 512 with a length of 2048 gives 0.25, and the ratio is capped at 1 from 2048 on. A
    // zero-length window gives 1 instead of dividing by zero.
    stamp.fill_ratio = window_length == 0
                           ? 1.0f
                           : static_cast<float>(std::min(
                                 static_cast<double>(sample_index) / static_cast<double>(window_length), 1.0));
    return stamp;
}

}  // namespace corvanite
