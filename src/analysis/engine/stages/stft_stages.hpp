#pragma once
// STFT-domain stages: `stft_views` (stage 0) and `spectral_peaks` (stage 4).
//
// `stft_views` derives the per-bin views of both ears from the hop's 8192-point frame
// and always keeps the raw magnitude lists that the onset stage reads; `spectral_peaks`
// finds each ear's peaks, keeps the full lists in `peaks` for the later stages (hpcp,
// tuning, pitch salience, dissonance, partial tracks) and publishes the 64 strongest.

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/engine/hop_inputs.hpp"
#include "analysis/engine/records/spectral_peaks_record.hpp"

namespace corvanite {

class AnalysisEngine;

struct StftStageState {
    std::vector<float> phase[2];                    // atan2(im, re) of this hop
    std::vector<float> phase_delta[2];              // radians in [-pi, pi)
    std::vector<float> instantaneous_frequency[2];  // Hz
    std::vector<float> stereo_phase_difference;     // wrapped left - right phase
    std::vector<float> magnitude[2];                // |X_k| / N, unsmoothed (read by onset)
    std::vector<float> smoothed_magnitude[2];       // three-bin mean (published)
    std::vector<float> smoothing_scratch;
    std::vector<SpectralPeak> peaks[2];             // all peaks of this hop, ascending bin
    std::vector<float> power_scratch;               // re^2 + im^2 per bin
    std::vector<SpectralPeak> rank_scratch;
};

void build_stft_stages(AnalysisEngine& engine);

void run_stft_views(AnalysisEngine& engine, HopInputs& inputs);
void run_spectral_peaks(AnalysisEngine& engine, HopInputs& inputs);

}  // namespace corvanite
