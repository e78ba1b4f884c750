#pragma once
// The mel filter bank over the 4096 bins of the 8192-point transform: 40 triangular
// bands whose 42 edges lie evenly on the mel scale from mel(20 Hz) to mel(rate / 2),
// each normalised to unit area. Built once with the engine, in f32.

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace corvanite {

struct MelBand {
    std::vector<float> weights;  // over consecutive bins
    std::uint64_t start_bin = 0;  // the bin of the first weight
};

// 40 bands in ascending frequency for the given rate.
std::vector<MelBand> build_mel_bank(float sample_rate_hz);

// log2(max(E, 0) + 1) with E the band's weighted sum of re^2 + im^2 over the unscaled
// bins (bins beyond the list are left out).
float mel_band_energy(const MelBand& band, std::span<const std::complex<float>> bins);

}  // namespace corvanite
