/*
 * Derives each band's searched lag range from its bandwidth, and maps bands to groups by scanning
 * kBandGroups. group_lag_count and neighbour_window give the sizes that band_group.cpp uses for
 * each group's buffers.
 */
#include "analysis/tonality/core/band_groups.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/tonality/frontend/band_scale.hpp"
#include "core/contract.hpp"

namespace corvanite::tonality {

LagRange lag_range(std::size_t band) {
    contract(band < kBandCount, "index out of range");
    const double width_hz = band_width_hz(band_rate_bark(band));
    const double tau_min_s = std::max(0.5 / width_hz, 0.002);
    const double lo = std::ceil(kModelRateHz * tau_min_s);
    // The lower time is at least 2 ms and half a period of the bandwidth, and the upper time is at
    // least 1 ms past it. For example, a width of 100 Hz gives 5 ms and max(40 ms, 6 ms) = 40 ms;
    // in samples, lo is rounded up and hi down.
    const double hi = std::floor(kModelRateHz * std::max(4.0 / width_hz, tau_min_s + 0.001));
    return LagRange{static_cast<std::uint64_t>(lo), static_cast<std::uint64_t>(hi)};
}

std::array<LagRange, 53> lag_ranges() {
    std::array<LagRange, 53> ranges{};
    for (std::size_t band = 0; band < kBandCount; ++band) {
        ranges[band] = lag_range(band);
    }
    return ranges;
}

std::size_t group_lag_count(std::size_t group) {
    const auto& spec = kBandGroups.at(group);
    std::size_t count = 0;
    for (std::size_t band = spec.own_first; band <= spec.own_last; ++band) {
        count = std::max<std::size_t>(count, lag_range(band).hi + 1);
    }
    return count;
}

BandWindow neighbour_window(std::size_t band, std::size_t neighbours) {
    if (band == 0) {
        // Bands 0 and 1 get fixed windows, which keeps band - neighbours from wrapping below zero.
        return {0, 1};
    }
    if (band == 1) {
        return {0, 2};
    }
    // No clamp is needed: with the table's neighbours at most 2, band - neighbours stays at or
    // above 0 for band >= 2.
    return {band - neighbours, band + neighbours};
}

std::size_t group_owning_band(std::size_t band) {
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        if (band >= kBandGroups[g].own_first && band <= kBandGroups[g].own_last) {
            return g;
        }
    }
    // A band outside every own range, such as 53, ends here.
    contract_stop("index out of range");
}

std::vector<std::size_t> groups_using_band(std::size_t band) {
    std::vector<std::size_t> groups;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        // ACF ranges overlap, so a band can be used by two groups; for example, band 15 lies in
        // group 1 (1 ... 17) and group 2 (15 ... 25).
        if (band >= kBandGroups[g].acf_first && band <= kBandGroups[g].acf_last) {
            groups.push_back(g);
        }
    }
    return groups;
}

std::vector<std::vector<std::size_t>> tonality_band_groups(std::size_t first, std::size_t count) {
    std::vector<std::vector<std::size_t>> lists;
    lists.reserve(count);
    for (std::size_t band = first; band < first + count; ++band) {
        lists.push_back(groups_using_band(band));
    }
    return lists;
}

}  // namespace corvanite::tonality
