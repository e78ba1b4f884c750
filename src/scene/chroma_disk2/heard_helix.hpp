#pragma once
// The heard helix: each ear's constant-Q magnitudes weighted by what that ear hears
// (the smoothed audibility map of the excitation model, then a soft gate on the tonality
// model's specific tonality), folded across the ears into one 1296-bin helix.
//
// Plain functions over plain records: the scene owns the arrays and hands them in as
// spans; nothing here allocates except `map_bins_to_bands`' output, which the scene builds
// only when the tonality band list changes. Helix bin k is octave k / 144 at fold position
// k % 144, centre frequency 27.5 * 2^(k / 144) Hz.

#include <cstdint>
#include <span>

#include "scene/chroma_disk2/chroma2_controls.hpp"
#include "scene/chroma_disk2/chroma2_layer_state.hpp"
#include "scene/chroma_disk2/layer_outputs.hpp"

namespace corvanite {

// For each frequency f: the first band j whose centre is at or above f; j = 0 gives (0, 0);
// otherwise (j - 1, clamp((f - lo) / (hi - lo), 0, 1)), or (j - 1, 0) when lo >= hi. No band
// at or above f (also for a NaN frequency) gives (count - 1, 0); an empty band list gives
// (0, 0) everywhere. `band_centres_hz` ascending; `out` as long as `bin_frequencies_hz`.
void map_bins_to_bands(std::span<const float> bin_frequencies_hz, std::span<const float> band_centres_hz,
                       std::span<BinBandPosition> out);

// A per-band array read at a bin: linear between band j and the next (both clamped to
// the array). `per_band` must not be empty.
float band_value_at(BinBandPosition where, std::span<const float> per_band);

// An audibility map (one value per 2048-point spectrum bin) read at a fractional spectrum
// position; an empty map reads 0.
float audibility_at(float stft_position, std::span<const float> map);

// The per-bin tables for a constant-Q rate and hop: the bin's centre in bins of the
// 2048-point spectrum, and the per-hop smoothing coefficient of the audibility gates
// (time constant about ten periods, 0.12 to 0.6 s). Spans as long as `bin_frequencies_hz`.
void build_bin_tables(std::span<const float> bin_frequencies_hz, float sample_rate_hz, std::uint64_t hop,
                      std::span<float> bin_stft_positions, std::span<float> gate_coefficients);

// What one frame hands the heard helix. Spans borrow from the frame's history store.
struct HeardHelixInput {
    std::span<const float> cqt_left;
    std::span<const float> cqt_right;  // read only with two_ears
    std::uint64_t cqt_sample_index = 0;
    bool two_ears = false;
    bool live = true;
    bool new_cqt_frame = true;
    std::uint64_t hops_advanced = 1;

    bool has_excitation = false;
    std::span<const float> audibility_left;  // per 2048-point spectrum bin, 0..1
    std::span<const float> audibility_right;
    float audibility_warmup = 0.0f;

    bool has_tonality = false;
    std::span<const float> tonality_left;  // per band, tu_HMS
    std::span<const float> tonality_right;
    float tonality_warmup = 0.0f;

    // Per-bin tables (kHelixBins each; `bin_bands` may be empty: no tonal gate).
    std::span<const float> bin_stft_positions;
    std::span<const float> gate_coefficients;
    std::span<const BinBandPosition> bin_bands;
};

// One frame of the heard helix: moves the gates (on a new constant-Q item), writes the
// helix (eased while live, recomputed while frozen) and returns the frame's report
// (magnitude sums, per-ear shares, residue registers, warm-ups).
HelixDiagnostics update_heard_helix(const Chroma2Params& params, const HeardHelixInput& input,
                                    HeardHelixState& state);

// The display fold of one bin's two ear values.
float fold_ears(StereoFold fold, float left, float right);

}  // namespace corvanite
