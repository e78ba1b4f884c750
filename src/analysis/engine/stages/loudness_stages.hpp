#pragma once
// Loudness stages on the 2048-point spectrum: `short_power` (stage 11) makes each ear's
// one-sided power spectrum, `excitation` (stage 12) runs the loudness model after ISO 532-1 on
// it for both ears, `loudness` (stage 13) adds the 10 s N5 and N95 percentiles and publishes
// total loudness, loudness level and sharpness.
//
// The computations run whenever their stage is enabled, because the dissonance, modulation and
// annoyance stages read their results here: the main states' `audibility`, `specific_loudness`
// and `sharpness_din`, the modulation states' `excitation`, and `n5`. A stage writes its record
// only when its product is CPU-wanted.

#include <array>
#include <optional>
#include <vector>

#include "analysis/engine/analysis_config.hpp"
#include "analysis/engine/hop_inputs.hpp"
#include "analysis/engine/stages/stage_context.hpp"
#include "analysis/engine/stages/stage_setup.hpp"
#include "analysis/engine/loudness_history_ring.hpp"
#include "analysis/values/shared_arrays.hpp"
#include "zwicker/low_band_filter_bank.hpp"
#include "zwicker/zwicker_loudness.hpp"

namespace corvanite {

// The loudness model with everything built together with it; present iff stage `excitation`
// is enabled. Index 0 is the left ear, 1 the right.
struct LoudnessModel {
    ZwickerLoudness zwicker;
    // Evaluated every hop with the low-band levels of the filter banks.
    std::array<ZwickerChannelState, 2> main_states;
    // Evaluated every hop while the modulation stage exists: the low bands from the spectrum,
    // always with the excitation pattern; temporal states independent of the main ones.
    std::array<ZwickerChannelState, 2> modulation_states;
    std::array<LowBandFilterBank, 2> low_band_banks;
    SharedF32 bark_axis;  // 240 points (m + 1) * 0.1 Bark, shared by every record
    SoundField sound_field = SoundField::Free;
    Presentation presentation = Presentation::StereoEarSignals;
};

struct LoudnessStageState {
    // Sum of w[n]^2 over the 2048-point window in index order; 1 without that transform.
    float short_window_energy = 1.0f;
    std::vector<float> short_power[2];  // 1024 per ear, the latest one-sided power spectra
    std::optional<LoudnessModel> model;
    // Present iff LoudnessStereo is CPU-wanted or stage `annoyance` is enabled.
    std::optional<std::array<LoudnessHistoryRing, 2>> history_rings;
    float n5[2] = {0.0f, 0.0f};  // the latest N5 of each ear, sone
    // Whether the main states' per-bin calls write the audibility of all 1024 bins; false when
    // only the dissonance stage reads it, which then fills the bins of its peaks.
    bool full_audibility = true;
    // Whether the modulation stage exists, so that `excitation` also runs the modulation states.
    bool modulation_states_used = false;
};

void build_loudness_stages(LoudnessStageState& state, const StageSetup& setup, const std::optional<Stft>& stft_2048);

// One post-gain sample into both low-band banks (nothing without the model).
void push_loudness_sample(LoudnessStageState& state, float left, float right);
// Closes the banks' hop, left then right (nothing without the model).
void end_loudness_hop(LoudnessStageState& state);

void run_short_power(LoudnessStageState& loudness, HopInputs& inputs, const StageContext& context,
                     AnalysisFrame& frame);
void run_excitation(LoudnessStageState& loudness, HopInputs& inputs, const StageContext& context, AnalysisFrame& frame);
void run_loudness(LoudnessStageState& loudness, HopInputs& inputs, const StageContext& context, AnalysisFrame& frame);

// Loudness level in phon of a total loudness in sone: 40 + 10 log2(N) from 1 sone up,
// 40 (N + 0.0005)^0.35 below (negative N as 0).
float loudness_level_phon(float loudness_sone);

}  // namespace corvanite
