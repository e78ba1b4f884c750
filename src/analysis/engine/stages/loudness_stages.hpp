#pragma once
// Loudness stages on the 2048-point spectrum: `short_power` (stage 11), `excitation`
// (stage 12) and `loudness` (stage 13), with the loudness model and its low-band banks.
//
// STUB, to be filled by the owner of the loudness model:
// - Replace `LoudnessModelSlot` by the loudness model (`ZwickerLoudness`, the four
//   `ZwickerChannelState`s, the two `LowBandFilterBank`s, the Bark axis, the configured
//   sound field and presentation), built when `engine.stage_flags.excitation_enabled`
//   (`ZwickerLoudness::new(engine.calibration, engine.sound_field, engine.sample_rate,
//   engine.hop_size)`); the two `LoudnessHistoryRing`s when `engine.wants.loudness_wanted`
//   or `engine.stage_flags.annoyance_enabled`.
// - `push_loudness_sample` is `LowBandFilterBank::push` on both banks (called for every
//   post-gain sample); `end_loudness_hop` is `LowBandFilterBank::end_hop` left then right
//   (called at every hop boundary before the running check).
// - Runners read `inputs.stft_2048`, `engine.stft_2048->window()`, `engine.stage_flags.per_bin`,
//   and write `engine.frame.short_time_power`, `excitation`, `loudness` under
//   `engine.wants.short_power_wanted` / `excitation_wanted` / `loudness_wanted`.
// - `short_window_energy` and the short power lists are ready (sized here).

#include <optional>
#include <vector>

#include "analysis/engine/hop_inputs.hpp"

namespace corvanite {

class AnalysisEngine;

// Placeholder for the loudness model until it lands.
struct LoudnessModelSlot {};

struct LoudnessStageState {
    // Sum of w[n]^2 over the 2048-point window in index order; 1 without that transform.
    float short_window_energy = 1.0f;
    std::vector<float> short_power[2];  // 1024 per ear, the latest one-sided power spectra
    std::optional<LoudnessModelSlot> model;
    float n5[2] = {0.0f, 0.0f};         // the latest N5 of each ear
};

void build_loudness_stages(AnalysisEngine& engine);

// One post-gain sample into both low-band banks (nothing without the model).
void push_loudness_sample(LoudnessStageState& state, float left, float right);
// Closes the banks' hop, left then right (nothing without the model).
void end_loudness_hop(LoudnessStageState& state);

void run_short_power(AnalysisEngine& engine, HopInputs& inputs);
void run_excitation(AnalysisEngine& engine, HopInputs& inputs);
void run_loudness(AnalysisEngine& engine, HopInputs& inputs);

}  // namespace corvanite
