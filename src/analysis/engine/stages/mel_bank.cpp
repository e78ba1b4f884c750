/*
 * Builds the 40 triangular mel bands once and reduces a spectrum of the 8192-point transform to a
 * log energy per band. build_mel_bank places the edges, turns each band into weights over a
 * contiguous run of bins, and scales those weights to sum to 1. mel_band_energy then applies one
 * band to a frame's complex bins.
 */
#include "analysis/engine/stages/mel_bank.hpp"

#include <algorithm>
#include <cmath>

#include "core/numeric.hpp"

namespace corvanite {

namespace {

constexpr std::size_t kBands = 40;
constexpr std::size_t kEdges = kBands + 2;
constexpr std::uint64_t kBins = 4096;
constexpr float kTransformSize = 8192.0f;
// mel(20 Hz) as evaluated in f32.
constexpr float kMelOf20Hz = 31.748477935791016f;
constexpr float kEpsilon = 1.1920928955078125e-07f;

float mel_to_hz(float mel) { return 700.0f * (std::pow(10.0f, mel / 2595.0f) - 1.0f); }

}  // namespace

std::vector<MelBand> build_mel_bank(float sample_rate_hz) {
    const float nyquist = sample_rate_hz / 2.0f;
    // Gives the mel width from 20 Hz to Nyquist; at 48 kHz this is 2595 * log10(1 + 24000/700) -
    // 31.75 ≈ 4016 - 31.75 ≈ 3984 mel.
    const float span = 2595.0f * std::log10(1.0f + nyquist / 700.0f) - kMelOf20Hz;
    float edges[kEdges];
    for (std::size_t i = 0; i < kEdges; ++i) {
        // The last edge uses r = 1 exactly, so it lands on mel(Nyquist) rather than on a rounded
        // 41/41.
        const float r = i + 1 < kEdges ? static_cast<float>(i) / static_cast<float>(kEdges - 1) : 1.0f;
        edges[i] = mel_to_hz(r * span + kMelOf20Hz);
    }
    // Equals rate / 8192, so bin k lies at k times this width.
    const float bin_width = nyquist / static_cast<float>(kBins);

    std::vector<MelBand> bank(kBands);
    for (std::size_t j = 0; j < kBands; ++j) {
        const float low = edges[j];
        const float centre = edges[j + 1];
        const float high = edges[j + 2];
        MelBand& band = bank[j];
        // The band covers floor(low) up to ceil(high) bins, capped at 4096. A band left with no
        // bins keeps no weights and only its start_bin.
        band.start_bin = saturating_cast<std::uint64_t>(std::floor(low / bin_width));
        const std::uint64_t end = std::min(saturating_cast<std::uint64_t>(std::ceil(high / bin_width)), kBins);
        if (end <= band.start_bin) {
            continue;
        }
        band.weights.resize(end - band.start_bin);
        float sum = 0.0f;
        for (std::uint64_t k = band.start_bin; k < end; ++k) {
            const float f = (static_cast<float>(k) * sample_rate_hz) / kTransformSize;
            // Rises from low to centre and falls to high. The epsilon keeps a zero-width side from
            // dividing by zero.
            const float w = f <= centre ? (f - low) / std::max(centre - low, kEpsilon)
                                        : (high - f) / std::max(high - centre, kEpsilon);
            const float clamped = std::clamp(w, 0.0f, 1.0f);
            band.weights[k - band.start_bin] = clamped;
            sum += clamped;
        }
        // After dividing by the sum the weights add up to 1, so wide high bands do not outweigh
        // narrow low ones; a band whose weights are all zero stays zero.
        if (sum > 1e-12f) {
            for (float& w : band.weights) {
                w /= sum;
            }
        }
    }
    return bank;
}

float mel_band_energy(const MelBand& band, std::span<const std::complex<float>> bins) {
    float energy = 0.0f;
    for (std::size_t j = 0; j < band.weights.size(); ++j) {
        const std::uint64_t k = band.start_bin + j;
        // With a shorter spectrum, the band's weights above its last bin are simply left out.
        if (k >= bins.size()) {
            break;
        }
        const float re = bins[k].real();
        const float im = bins[k].imag();
        energy += band.weights[j] * (re * re + im * im);
    }
    // The +1 makes silence give exactly 0.
    return std::log2(std::max(energy, 0.0f) + 1.0f);
}

}  // namespace corvanite
