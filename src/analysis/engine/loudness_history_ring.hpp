#pragma once
// The last 10 s of an ear's total loudness, for the N5 and N95 percentiles.

#include <cstdint>
#include <utility>
#include <vector>

namespace corvanite {

struct LoudnessHistoryRing {
    std::vector<float> values;   // C values, zero-filled at construction
    std::size_t cursor = 0;      // next slot
    // The same C values in ascending order, kept sorted from hop to hop: each push takes out
    // the value it overwrites and puts in the new one, which gives the same sequence as
    // sorting a fresh copy of `values` (the stored values are never negative or NaN, so
    // equal values are equal bit for bit).
    std::vector<float> scratch;

    // A capacity of 0 is raised to 1.
    explicit LoudnessHistoryRing(std::uint64_t capacity);
};

// Ten seconds of hops: ceil(rate * 10 / hop), or 1 when that is not a finite count of at
// least 1 below 2^64 (938 at 48000 Hz, 862 at 44100 Hz with a hop of 512).
std::uint64_t loudness_ring_capacity(float sample_rate_hz, std::uint64_t hop_size);

// Stores max(total, 0) (NaN as 0) and returns (N5, N95) over the whole ring, construction
// zeros included. Never allocates.
std::pair<float, float> loudness_percentiles(LoudnessHistoryRing& ring, float total_loudness_sone);

}  // namespace corvanite
