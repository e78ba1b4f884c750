#pragma once
// One band group's working state: its transforms, the ACFs of its bands, the neighbour
// averages, the last three averages of each own band and the results not yet consumed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/tonality/core/band_groups.hpp"
#include "analysis/tonality/core/fft_filter.hpp"

namespace corvanite::tonality {

// One band's result for one block.
struct BandEstimate {
    double tonal_loudness = 0.0;  // loudness of the strongest tonal component
    double loudness = 0.0;        // the band's specific loudness (lag 0 of the searched ACF)
    double frequency = 0.0;       // Hz of that component
};

// The last (at most three) neighbour-averaged ACFs of one band, oldest first.
struct RecentAverages {
    std::array<std::vector<double>, 3> slots;
    std::size_t count = 0;
    std::size_t next = 0;  // slot that the next push overwrites (the oldest once full)

    void push(const std::vector<double>& average);
    // The slot that the next push overwrites, counted as pushed: the caller writes the newest
    // average into it.
    std::vector<double>& push_slot();
    const std::vector<double>& oldest() const { return slots[next]; }
    const std::vector<double>& middle() const { return slots[(next + 1) % 3]; }
    const std::vector<double>& newest() const { return slots[(next + 2) % 3]; }
};

struct TonalityBandGroup {
    FftFilter fft_filter;
    // One per band of the ACF range, lowest first. Where every own band's neighbour window
    // holds m > 1 bands (groups 1 and 2), the block analysis leaves them divided by m.
    std::vector<std::vector<double>> acfs;
    std::vector<double> average;
    std::vector<double> smoothed;
    std::vector<RecentAverages> recent;              // per own band
    std::vector<std::vector<BandEstimate>> results;  // per own band, oldest first
    // The lags that the component searches read: own band k's average and mean up to hi_k, so
    // each band's ACF up to the largest hi of the own bands whose windows hold it. Lags beyond
    // are left as they are.
    std::vector<std::size_t> acf_lags;  // per band of the ACF range
    std::vector<std::size_t> own_lags;  // per own band: hi + 1
    std::uint64_t index = 0;
    std::uint64_t lag_count = 0;
    std::uint64_t blocks_done = 0;
    std::uint64_t results_dropped = 0;
    std::uint64_t results_made = 0;

    // Group `group` (0 ... 3) with zeroed buffers and counters.
    static TonalityBandGroup create(std::size_t group);

    const BandGroupSpec& spec() const { return kBandGroups[index]; }
};

}  // namespace corvanite::tonality
