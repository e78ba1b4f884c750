#pragma once
// The zero-filled placeholder items that prime a fresh history store: arrays of the lengths
// the engine produces, axes filled in, window stamps of the right lengths at sample index 0
// (or at the store's epochs for the array rings).

#include <cstdint>

#include "analysis/engine/analysis_frame.hpp"

namespace corvanite {

// The flux-spectrum item of an STFT epoch that carries no flux record: zeros of an
// 8192-point frame, also used by push_frame.
OnsetFluxSpectrumRecord onset_flux_placeholder(std::uint64_t stft_epoch, std::uint64_t hop_size, float sample_rate_hz);

// Window lengths of the placeholders whose windows depend on the rate.
std::uint64_t broadcast_placeholder_window(float sample_rate_hz);  // 40 x max(round(max(r, 1) x 0.01), 1)
std::uint64_t tonality_placeholder_window(float sample_rate_hz);   // round(r x 8192 / 48000)
std::uint64_t roughness_placeholder_window(float sample_rate_hz);  // floor(0.2 x r), the product in f32

}  // namespace corvanite
