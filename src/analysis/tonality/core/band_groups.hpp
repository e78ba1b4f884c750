#pragma once
// The four band groups of the tonality model's block analysis (block length, hop, neighbour
// averaging) and the lag range that the component search looks at in each band.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvanite::tonality {

struct BandGroupSpec {
    std::size_t own_first;        // first band the group reports
    std::size_t own_last;         // last band the group reports (inclusive)
    std::size_t block_length;     // N, samples at 48 kHz
    std::size_t hop;              // N / 4
    std::size_t neighbours;       // bands averaged on each side
    std::size_t acf_first;        // first band whose ACF the group computes
    std::size_t acf_last;         // last band whose ACF the group computes (inclusive)
};

inline constexpr std::size_t kGroupCount = 4;
inline constexpr std::array<BandGroupSpec, kGroupCount> kBandGroups = {{
    {0, 2, 8192, 2048, 2, 0, 4},
    {3, 15, 4096, 1024, 2, 1, 17},
    {16, 24, 2048, 512, 1, 15, 25},
    {25, 52, 1024, 256, 0, 25, 52},
}};

// The band signals keep this many samples before the stream (the longest block).
inline constexpr std::size_t kLongestBlock = 8192;

// Lags (whole samples at 48 kHz) searched for a periodic component in one band.
struct LagRange {
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;  // inclusive
};

LagRange lag_range(std::size_t band);
std::array<LagRange, 53> lag_ranges();

// The largest hi + 1 over the group's own bands: the ACF length the group needs.
std::size_t group_lag_count(std::size_t group);

// The bands whose ACFs are averaged for own band `band` of a group with `neighbours` bands
// on each side: bands 0 ... 1 for band 0, 0 ... 2 for band 1, else band -+ neighbours.
struct BandWindow {
    std::size_t first;
    std::size_t last;  // inclusive
};
BandWindow neighbour_window(std::size_t band, std::size_t neighbours);

// The group that reports `band`.
std::size_t group_owning_band(std::size_t band);

// Ascending indices of the groups whose ACF band range contains `band`.
std::vector<std::size_t> groups_using_band(std::size_t band);

// `groups_using_band` for `count` bands from `first`.
std::vector<std::vector<std::size_t>> tonality_band_groups(std::size_t first, std::size_t count);

}  // namespace corvanite::tonality
