#pragma once
// Spectral summary stages on the 8192-point spectrum: `onset` (stage 1), `mel_bands`
// (stage 8) and `spectral_stats` (stage 9).
//
// STUB, to be filled by their owner:
// - `run_onset` reads the raw magnitude lists `engine.stft.magnitude[ear]` (written by
//   `stft_views` earlier in the hop), keeps `previous_magnitude`, fills `flux_spectrum`
//   when `engine.wants.onset_flux_wanted`; publishes `engine.frame.onset_envelope`,
//   `onset_left/right/mono` (`engine.wants.onset_envelope_wanted`) and
//   `onset_flux_spectrum`.
// - `run_mel_bands` applies `mel_bank` to the bins of `inputs.stft_8192`
//   (`engine.wants.mel_bands_wanted`); `run_spectral_stats` likewise
//   (`engine.wants.spectral_statistics_wanted`).
// - Each publishing stage stamps `engine.frame.sample_rate_hz`, `hop_size` and
//   `stft_epoch` from the 8192-point frame and sets `inputs.updated`.
// `build_spectral_summary_stages` already sizes the lists and builds the mel bank.

#include <vector>

#include "analysis/engine/hop_inputs.hpp"

namespace corvanite {

class AnalysisEngine;

struct SpectralSummaryStageState {
    std::vector<float> previous_magnitude[2];  // 4096 zeros at construction
    std::vector<float> flux_spectrum[2];       // empty, grown on demand
    std::vector<float> mel_values[2];          // 40 per ear
};

void build_spectral_summary_stages(AnalysisEngine& engine);

void run_onset(AnalysisEngine& engine, HopInputs& inputs);
void run_mel_bands(AnalysisEngine& engine, HopInputs& inputs);
void run_spectral_stats(AnalysisEngine& engine, HopInputs& inputs);

}  // namespace corvanite
