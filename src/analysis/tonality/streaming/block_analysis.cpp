#include "analysis/tonality/streaming/block_analysis.hpp"

#include <algorithm>
#include <array>

#include "analysis/tonality/core/acf.hpp"
#include "analysis/tonality/core/strongest_component.hpp"
#include "analysis/tonality/frontend/band_scale.hpp"

namespace corvanite::tonality {

namespace {

// The number of bands in every own band's neighbour window, or 0 when the windows differ.
std::size_t uniform_window_size(const BandGroupSpec& spec) {
    std::size_t size = 0;
    for (std::size_t k = spec.own_first; k <= spec.own_last; ++k) {
        const BandWindow window = neighbour_window(k, spec.neighbours);
        const std::size_t m = window.last - window.first + 1;
        if (size != 0 && m != size) {
            return 0;
        }
        size = m;
    }
    return size;
}

}  // namespace

void analyse_next_block(TonalityBandGroup& group, std::span<const BandSignal> band_buffers,
                        std::span<const std::uint64_t> buffer_trimmed, std::span<const LagRange> lag_ranges,
                        TonalityFftBank& bank) {
    const BandGroupSpec& spec = group.spec();
    const std::uint64_t block = group.blocks_done;
    const std::uint64_t end = block * spec.hop + kLongestBlock;  // untrimmed index after the block

    const std::size_t range = spec.acf_last - spec.acf_first + 1;
    std::array<const double*, kBandCount> blocks{};
    std::array<double*, kBandCount> outs{};
    for (std::size_t b = spec.acf_first; b <= spec.acf_last; ++b) {
        const std::uint64_t start = end - spec.block_length - buffer_trimmed[b];
        blocks[b - spec.acf_first] = band_buffers[b].data() + start;
        outs[b - spec.acf_first] = group.acfs[b - spec.acf_first].data();
    }
    // Where every own band averages over windows of one size m, each ACF comes divided by m
    // (its scale divided by m) instead of once per window that holds it.
    const std::size_t window_size = uniform_window_size(spec);
    const double divisor = window_size > 1 ? static_cast<double>(window_size) : 1.0;
    // Each band's ACF only as far as a search reads it.
    acfs_via_fft(std::span(blocks).first(range), spec.block_length, spec.acf_first, group.fft_filter,
                 std::span(outs).first(range), group.acf_lags, divisor);

    const AcfKernels& kernels = group.fft_filter.kernels;

    const bool smooths = group.index < 2;
    bool made = false;
    for (std::size_t k = spec.own_first; k <= spec.own_last; ++k) {
        const std::size_t j = k - spec.own_first;
        const BandWindow window = neighbour_window(k, spec.neighbours);
        const std::size_t m = window.last - window.first + 1;
        const std::vector<double>& first_acf = group.acfs[window.first - spec.acf_first];
        // Lags beyond the band's search window are left as they are.
        const std::size_t lags = group.own_lags[j];
        // The three-block mean keeps each average: those groups write it straight into its slot.
        std::vector<double>& target = smooths ? group.recent[j].push_slot() : group.average;
        const std::vector<double>* average = &target;
        if (m == 1) {
            // A window of one band averages to the band's own ACF (x / 1 added to 0 is x).
            if (smooths) {
                std::copy_n(first_acf.begin(), lags, target.begin());
            } else {
                average = &first_acf;
            }
        } else if (window_size > 1) {
            std::array<const double*, kBandCount> quotients{};
            for (std::size_t b = window.first; b <= window.last; ++b) {
                quotients[b - window.first] = group.acfs[b - spec.acf_first].data();
            }
            kernels.sum_in_order(target.data(), quotients.data(), m, lags);
        } else {
            std::fill_n(target.begin(), lags, 0.0);
            for (std::size_t b = window.first; b <= window.last; ++b) {
                kernels.add_divided(target.data(), group.acfs[b - spec.acf_first].data(), static_cast<double>(m), lags);
            }
        }

        const std::vector<double>* searched = average;
        if (smooths) {
            const RecentAverages& recent = group.recent[j];
            if (block == 1) {
                continue;  // position 1 waits for block 2 to centre its three-block mean
            }
            if (block >= 2) {
                kernels.mean_of_three(group.smoothed.data(), recent.oldest().data(), recent.middle().data(),
                                      recent.newest().data(), lags);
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
