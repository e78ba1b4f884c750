#pragma once
// The modulation analysis of the loudness pattern, shared by both ears: a 256-hop
// history per ear of the excitation level and specific loudness in 24 one-Bark bands,
// from which every fourth hop come the modulation spectrum of each band (up to
// 32 Hz), the fluctuation strength in vacil and the strongest slow loudness pulse.
// Every list except the published shared arrays is allocated at construction.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "analysis/engine/stages/modulation_result.hpp"
#include "stft/complex_fft.hpp"

namespace corvanite {

// One ear's histories, band-major, column = hop slot.
struct ModulationState {
    std::vector<float> excitation_history = std::vector<float>(kModulationBands * kModulationHistoryHops, 0.0f);
    std::vector<float> loudness_history = std::vector<float>(kModulationBands * kModulationHistoryHops, 0.0f);
    std::vector<float> total_history = std::vector<float>(kModulationHistoryHops, 0.0f);

    // Writes the band means of `excitation_db` (the modulation loudness state's
    // excitation pattern) and `specific_loudness` (the main state's, sone/Bark) over
    // `band_width` points each into `column`, or into every column on the first push.
    // Returns the sum of the loudness band means.
    float push_specific_loudness(std::span<const float> excitation_db, std::span<const float> specific_loudness,
                                 std::size_t band_width, bool first_push, std::size_t column);
};

struct ModulationBlock {
    // `sample_rate_hz` and `hop_size` fix the modulation axis (the hop rate / 256 apart).
    ModulationBlock(float sample_rate_hz, std::uint64_t hop_size);

    std::vector<float> window;  // 256-point periodic Hann
    float window_sum = 0.0f;
    std::shared_ptr<const std::vector<float>> modulation_axis;  // n modulation frequencies, Hz
    std::vector<float> correction;                              // n
    std::shared_ptr<const std::vector<float>> band_axis;        // 0.5 ... 23.5 Bark
    ModulationState states[2];
    std::size_t write_col = 0;
    std::uint64_t hops = 4;  // the first analysis comes at the first hop
    bool primed = false;

    ComplexFftF32 fft;
    std::vector<float> band_spectra;          // 24 x n
    std::vector<float> fluctuation_spectrum;  // n
    std::vector<float> ordered_total;         // 256
    std::vector<float> median_selection;      // n
};

// One ear's analysis over its histories, oldest column first. Without `share_arrays`
// the result carries only the three values (nothing is allocated).
ModulationResult fluctuation_strength(ModulationBlock& block, std::size_t ear, bool share_arrays = true);

}  // namespace corvanite
