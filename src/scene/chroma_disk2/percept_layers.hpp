#pragma once
// The percept layers of the Chroma 2 frame update, in the order the update runs them
// (after the heard helix, before the packing). Each reads the newest items of the frame's
// store, moves its own state record and rewrites its own output record.
// None reports an error: empty rings and values that are not finite give neutral targets.

#include <cstdint>
#include <optional>
#include <span>

#include "analysis/history/product_histories.hpp"
#include "scene/chroma_disk2/chroma2_controls.hpp"
#include "scene/chroma_disk2/chroma2_layer_state.hpp"
#include "scene/chroma_disk2/percept_frame.hpp"

namespace corvanite {

// Onset statistics scan with the bloom and melodic-current triggers, bloom launches (each
// nudges the pulse phase) and attack traces (onset_blooms.cpp, melodic_current.cpp). The
// scan runs only while live.
void update_onset_layers(const Chroma2Params& params, const PerceptFrame& frame, OnsetScanState& scan,
                         OnsetBloomState& blooms, MelodicCurrentState& current, PulseBreathingState& pulse,
                         OnsetScanOutput& out);

// Auto exposure and the fold-average drive over `helix`; root core; noise air (from the
// helix report); roughness tremor with the profile rebuilt on a new roughness item
// (exposure_layers.cpp).
void update_exposure(const Chroma2Params& params, const PerceptFrame& frame, std::span<const float> helix,
                     ExposureState& state, ExposureOutput& out);
void update_root_core(const Chroma2Params& params, const PerceptFrame& frame, RootCoreState& state,
                      RootCoreOutput& out);
void update_noise_air(const Chroma2Params& params, const PerceptFrame& frame, const HelixDiagnostics& helix,
                      NoiseAirState& state, NoiseAirOutput& out);
void update_roughness_tremor(const Chroma2Params& params, const PerceptFrame& frame, RoughnessTremorState& state,
                             RoughnessTremorOutput& out);

// Sharpness temperature; pulse breathing with its rate fade and signed level; air twinkle
// (from the noisier ear) with its depth, and the grain clock (temperature_pulse.cpp).
void update_sharpness_temperature(const Chroma2Params& params, const PerceptFrame& frame,
                                  SharpnessTemperatureState& state, SharpnessTemperatureOutput& out);
void update_pulse_breathing(const Chroma2Params& params, const PerceptFrame& frame, PulseBreathingState& state,
                            PulseBreathingOutput& out);
void update_air_twinkle(const Chroma2Params& params, const PerceptFrame& frame, const NoiseAirOutput& air,
                        AirTwinkleState& state, AirTwinkleOutput& out);

// The interval brace tracks: a new dissonance item placed on the rim of `helix` under the
// disk gain times `exposure`, then every track eased and drawn (interval_braces.cpp).
void update_interval_braces(const Chroma2Params& params, const PerceptFrame& frame, std::span<const float> helix,
                            float exposure, IntervalBraceState& state, IntervalBraceOutput& out);

// Pitch rays and the vibrato ray (pitch_rays.cpp).
void update_pitch_rays(const Chroma2Params& params, const PerceptFrame& frame, PitchRayState& state,
                       PitchRayOutput& out);

// Retire finished blooms and traces and pack the living ones; the traces' glints sit on the
// rim drawn from `helix` at `effective_gain` (event_presentation.cpp).
void present_blooms(const PerceptFrame& frame, OnsetBloomState& state, OnsetBloomOutput& out);
void present_traces(const Chroma2Params& params, const PerceptFrame& frame, std::span<const float> helix,
                    float effective_gain, MelodicCurrentState& state, AttackTraceOutput& out);

// All of the above in the order listed, between the heard helix and the packing, each
// layer over its own record of `layers`.
void update_percept_layers(const Chroma2Params& params, const PerceptFrame& frame, std::span<const float> helix,
                           const HelixDiagnostics& helix_report, PerceptLayerState& layers, PerceptOutputs& out);

// The drive of the nine octaves at a helix position's pitch class: the sum over the
// octaves of 1 - exp(-max(gain, 0) * h), h the helix read linearly at that octave (values
// not finite or negative count 0). An empty helix gives 0.
float fold_drive_at(std::span<const float> helix, float gain, float position);

// The roughness total of an item: the left ear's, or with two ears the quadratic mean of
// both (values not finite or negative count 0) (roughness_profile.cpp).
float folded_roughness_total(const RoughnessRecord& item, bool two_ears);

// The mean-one angular roughness shape over the 144 fold bins from a roughness item's
// bands (flat when the item is silent or degenerate) (roughness_profile.cpp).
void build_roughness_profile(const RoughnessRecord& item, bool two_ears, std::span<float, kFoldBins> target);

}  // namespace corvanite
