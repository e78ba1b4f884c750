#pragma once
// What the modulation analysis (analysis/engine/stages/modulation_block.hpp) gives for one ear,
// and the sizes of its histories.

#include <cstddef>
#include <memory>
#include <vector>

namespace corvanite {

inline constexpr std::size_t kModulationHistoryHops = 256;
inline constexpr std::size_t kModulationBands = 24;

struct ModulationResult {
    std::shared_ptr<const std::vector<float>> band_spectra;          // 24 x n, band-major, dB per bin
    std::shared_ptr<const std::vector<float>> fluctuation_spectrum;  // n
    float fluctuation = 0.0f;                                        // vacil
    float pulse_clarity = 0.0f;                                      // 0 ... 1
    float pulse_hz = 0.0f;                                           // 0.5 ... 8 Hz, 0 when none
};

}  // namespace corvanite
