#pragma once
// Spectral summary stages on the 8192-point spectrum: `onset` (stage 1), `mel_bands`
// (stage 8) and `spectral_stats` (stage 9).
//
// Each does nothing at a hop without `inputs.stft_8192`. `onset` reads the raw magnitude
// lists `stft.magnitude[ear]` of the STFT group (written by `stft_views` earlier in the hop) and
// advances `previous_magnitude` at every hop it runs; the flux spectrum is written only
// while it is wanted. `mel_bands` and `spectral_stats` read the frame's complex bins.
// Each publishing stage stamps the frame's rate, hop and `stft_epoch` from the
// 8192-point frame and sets `inputs.updated`.

#include <vector>

#include "analysis/engine/hop_inputs.hpp"
#include "analysis/engine/stages/stage_context.hpp"
#include "analysis/engine/stages/stage_setup.hpp"
#include "analysis/engine/stages/stft_stages.hpp"
#include "analysis/engine/stages/mel_bank.hpp"

namespace corvanite {

struct SpectralSummaryStageState {
    std::vector<float> previous_magnitude[2];  // 4096 zeros at construction
    std::vector<float> flux_spectrum[2];       // empty, grown on demand
    std::vector<float> mel_values[2];          // 40 per ear
    std::vector<MelBand> mel_bank;             // 40 bands for the engine's rate
    std::vector<float> bin_hz;                 // 4096 bin frequencies of the 8192-point transform
};

void build_spectral_summary_stages(SpectralSummaryStageState& s, const StageSetup& setup);

void run_onset(SpectralSummaryStageState& spectral_summary, HopInputs& inputs, const StageContext& context,
               const StftStageState& stft, AnalysisFrame& frame);
void run_mel_bands(SpectralSummaryStageState& spectral_summary, HopInputs& inputs, const StageContext& context,
                   AnalysisFrame& frame);
void run_spectral_stats(SpectralSummaryStageState& spectral_summary, HopInputs& inputs, const StageContext& context,
                        AnalysisFrame& frame);

}  // namespace corvanite
