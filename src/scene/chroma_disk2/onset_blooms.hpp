#pragma once
// Onset detection and onset blooms: the parts of the onset scan that work on one item.
// The per-frame step is `update_onset_layers` (percept_layers.hpp).

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "analysis/history/history_ring.hpp"
#include "analysis/engine/records/onset_records.hpp"
#include "scene/chroma_disk2/chroma2_controls.hpp"
#include "scene/chroma_disk2/chroma2_layer_state.hpp"

namespace corvanite {

// The standard deviation of the onset value: sqrt(max(variance, 0)).
float onset_std(const OnsetScanState& scan);

// The level an onset value must exceed to fire at `sigma`: mean + sigma x std + 1e-6.
float onset_threshold(const OnsetScanState& scan, float sigma);

// The bloom's threshold control within the sigma range.
float bloom_sigma(const Chroma2Params& params);

// The melodic current's effective threshold: its control within the sigma range, lowered
// by the pulse clarity (0 ... 1) times the recurrence assist, not below the range.
float current_sigma(const Chroma2Params& params, float pulse_clarity);

// The positive flux of one hop folded onto the 144 pitch-class bins of the helix.
struct FluxChromaProfile {
    // Red, green, blue premultiplied by the density, then the density (mean 1 over the cells).
    std::array<std::array<float, 4>, kFoldBins> cells{};
    std::array<float, kFoldBins> mean_positions{};  // helix bins 0 ... 1295
    float in_range_share = 0.0f;                    // flux between 27.5 Hz and 14080 Hz
};

// The first flux item, oldest to newest, of the envelope item's hop (sample index, hop and
// rate equal; a NaN rate never matches) that is usable (even N >= 2, N/2 values per ear).
const OnsetFluxSpectrumRecord* find_onset_flux_frame(const HistoryRing<OnsetFluxSpectrumRecord>& ring,
                                                     const OnsetEnvelopeRecord& item);

// The profile of a flux item (all zero without one); `two_ears` adds the right ear's flux.
FluxChromaProfile build_flux_chroma_profile(const OnsetFluxSpectrumRecord* flux, bool two_ears);

// Angular concentration of the densities: 0 for a flat profile, 1 for a single cell.
float profile_concentration(const FluxChromaProfile& profile);

// The register palette at a helix position (red up to bin 144, violet from bin 1152).
std::array<float, 3> register_palette_at(float position);

// The caustic seed of a hop: SplitMix64 mixing of its sample index, top 24 bits over 2^24 - 1.
float caustic_seed(std::uint64_t sample_index);

// The slot a new event takes: the first inactive one, else the one with the earliest
// birth time (the lower slot on equal times).
template <typename Slot, std::size_t N>
std::size_t choose_event_slot(const std::array<Slot, N>& slots) {
    for (std::size_t i = 0; i < N; ++i) {
        if (!slots[i].active) {
            return i;
        }
    }
    std::size_t oldest = 0;
    for (std::size_t i = 1; i < N; ++i) {
        if (slots[i].birth_time < slots[oldest].birth_time) {
            oldest = i;
        }
    }
    return oldest;
}

}  // namespace corvanite
