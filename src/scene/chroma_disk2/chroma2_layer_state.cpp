/*
 * Builds the helix bin frequency table and gives the heard helix and its two audibility gates
 * their start values, refilling them in place on reset.
 */
#include "scene/chroma_disk2/chroma2_layer_state.hpp"

#include <algorithm>
#include <cmath>

namespace corvanite {

HelixBinTables::HelixBinTables() : bin_frequencies_hz(kHelixBins) {
    for (std::size_t k = 0; k < kHelixBins; ++k) {
        // Bin 144 gives 55 Hz, one octave up.
        bin_frequencies_hz[k] = 27.5f * std::pow(2.0f, static_cast<float>(k) / 144.0f);
    }
}

HeardHelixState::HeardHelixState()
    : helix(kHelixBins, 0.0f), audibility_gate_left(kHelixBins, 1.0f), audibility_gate_right(kHelixBins, 1.0f) {}

void HeardHelixState::reset() {
    std::ranges::fill(helix, 0.0f);
    std::ranges::fill(audibility_gate_left, 1.0f);
    std::ranges::fill(audibility_gate_right, 1.0f);
    last_cqt_sample_index.reset();
}

}  // namespace corvanite
