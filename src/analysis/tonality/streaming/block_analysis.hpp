#pragma once
// The block analysis of one band group: the ACFs of its bands for one block, the neighbour
// averages (and, in the two low groups, the mean over three blocks) and the component search
// of each own band.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/tonality/core/band_group.hpp"
#include "analysis/tonality/core/fft_bank.hpp"
#include "analysis/tonality/frontend/band_signal.hpp"

namespace corvanite::tonality {

// Analyses block `group.blocks_done`, which ends at 48 kHz time blocks_done * hop: band
// buffer b holds the band's signal from untrimmed index `buffer_trimmed[b]` on, untrimmed
// index 8192 being the first sample of the stream. Appends at most one result per own band.
void analyse_next_block(TonalityBandGroup& group, std::span<const BandSignal> band_buffers,
                        std::span<const std::uint64_t> buffer_trimmed, std::span<const LagRange> lag_ranges,
                        TonalityFftBank& bank);

}  // namespace corvanite::tonality
