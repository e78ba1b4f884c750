/*
 * Builds a band group's buffers from its spec and lag ranges, and keeps a three-slot ring of
 * recent averages for each own band. create sizes the ACFs of every band in the group's ACF range
 * to the group's lag count and records how many lags of each the searches read. push_slot advances
 * the ring before the caller writes, so once three are held each new push lands on the oldest.
 */
#include "analysis/tonality/core/band_group.hpp"

#include <algorithm>

namespace corvanite::tonality {

namespace {

// Results kept per band before the frame stage takes them; steady streaming stays far below.
constexpr std::size_t kResultReserve = 64;

}  // namespace

// std::copy writes into the existing slot, which must already hold average.size() values; create
// sizes slots only for groups 0 and 1.
void RecentAverages::push(const std::vector<double>& average) {
    std::vector<double>& slot = push_slot();
    std::copy(average.begin(), average.end(), slot.begin());
}

std::vector<double>& RecentAverages::push_slot() {
    std::vector<double>& slot = slots[next];
    next = (next + 1) % 3;
    count = std::min<std::size_t>(count + 1, 3);
    return slot;
}

TonalityBandGroup TonalityBandGroup::create(std::size_t group) {
    const BandGroupSpec& spec = kBandGroups.at(group);
    TonalityBandGroup g;
    g.index = group;
    g.lag_count = group_lag_count(group);
    g.fft_filter = FftFilter::create(spec.block_length, g.lag_count);
    g.acfs.assign(spec.acf_last - spec.acf_first + 1, std::vector<double>(g.lag_count, 0.0));
    g.acf_lags.assign(g.acfs.size(), 0);
    for (std::size_t k = spec.own_first; k <= spec.own_last; ++k) {
        const std::size_t lags = lag_range(k).hi + 1;
        g.own_lags.push_back(lags);
        const BandWindow window = neighbour_window(k, spec.neighbours);
        for (std::size_t b = window.first; b <= window.last; ++b) {
            // b - acf_first turns a band number into its ACF index. For example, in group 1
            // (acf_first 1, neighbours 2), own band 3 raises the limits of bands 1 ... 5 at
            // indices 0 ... 4.
            g.acf_lags[b - spec.acf_first] = std::max(g.acf_lags[b - spec.acf_first], lags);
        }
    }
    g.average.assign(g.lag_count, 0.0);
    g.smoothed.assign(g.lag_count, 0.0);
    const std::size_t own = spec.own_last - spec.own_first + 1;
    g.recent.resize(own);
    // Only the groups that smooth over three blocks keep earlier averages.
    if (group < 2) {
        for (auto& r : g.recent) {
            for (auto& slot : r.slots) {
                slot.assign(g.lag_count, 0.0);
            }
        }
    }
    g.results.resize(own);
    for (auto& r : g.results) {
        r.reserve(kResultReserve);
    }
    return g;
}

}  // namespace corvanite::tonality
