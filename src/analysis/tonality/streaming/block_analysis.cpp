#include "analysis/tonality/streaming/block_analysis.hpp"

#include <algorithm>

#include "analysis/tonality/core/acf.hpp"
#include "analysis/tonality/core/strongest_component.hpp"

namespace corvanite::tonality {

namespace {

struct BandWindow {
    std::size_t first;
    std::size_t last;  // inclusive
};

BandWindow neighbour_window(std::size_t band, std::size_t neighbours) {
    if (band == 0) {
        return {0, 1};
    }
    if (band == 1) {
        return {0, 2};
    }
    return {band - neighbours, band + neighbours};
}

}  // namespace

void analyse_next_block(TonalityBandGroup& group, std::span<const std::vector<double>> band_buffers,
                        std::span<const std::uint64_t> buffer_trimmed, std::span<const LagRange> lag_ranges,
                        TonalityFftBank& bank) {
    const BandGroupSpec& spec = group.spec();
    const std::uint64_t block = group.blocks_done;
    const std::uint64_t end = block * spec.hop + kLongestBlock;  // untrimmed index after the block

    for (std::size_t b = spec.acf_first; b <= spec.acf_last; ++b) {
        const std::uint64_t start = end - spec.block_length - buffer_trimmed[b];
        const std::span<const double> samples(band_buffers[b].data() + start, spec.block_length);
        acf_via_fft(samples, b, group.fft_filter, group.acfs[b - spec.acf_first]);
    }

    const bool smooths = group.index < 2;
    bool made = false;
    for (std::size_t k = spec.own_first; k <= spec.own_last; ++k) {
        const std::size_t j = k - spec.own_first;
        const BandWindow window = neighbour_window(k, spec.neighbours);
        const double count = static_cast<double>(window.last - window.first + 1);
        const AcfKernels& kernels = group.fft_filter.kernels;
        // A window of one band averages to the band's own ACF (x / 1 added to 0 is x).
        const std::vector<double>* average = &group.acfs[window.first - spec.acf_first];
        if (window.last > window.first) {
            std::fill(group.average.begin(), group.average.end(), 0.0);
            for (std::size_t b = window.first; b <= window.last; ++b) {
                kernels.add_divided(group.average.data(), group.acfs[b - spec.acf_first].data(), count,
                                    group.average.size());
            }
            average = &group.average;
        }

        const std::vector<double>* searched = average;
        if (smooths) {
            RecentAverages& recent = group.recent[j];
            recent.push(*average);
            if (block == 1) {
                continue;  // position 1 waits for block 2 to centre its three-block mean
            }
            if (block >= 2) {
                kernels.mean_of_three(group.smoothed.data(), recent.oldest().data(), recent.middle().data(),
                                      recent.newest().data(), group.smoothed.size());
                searched = &group.smoothed;
            }
        }

        const ComponentEstimate component = strongest_component(*searched, lag_ranges[k].lo, lag_ranges[k].hi, bank);
        group.results[j].push_back(
            BandEstimate{component.amplitude, (*searched)[0], component_bin_hz(component.bin)});
        made = true;
    }

    if (made) {
        ++group.results_made;
    }
    ++group.blocks_done;
}

}  // namespace corvanite::tonality
