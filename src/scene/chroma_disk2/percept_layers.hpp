#pragma once
// The percept layers of the Chroma 2 frame update, in the order the update runs them
// (after the heard helix, before the packing). Each reads the newest items of the frame's
// store, moves its part of the scene's state and leaves its per-frame results in `out`.
// None reports an error: empty rings and values that are not finite give neutral targets.

#include <cstdint>
#include <optional>
#include <span>

#include "analysis/history/product_histories.hpp"
#include "scene/chroma_disk2/chroma2_scene.hpp"
#include "scene/chroma_disk2/percept_frame.hpp"

namespace corvanite {

// Onset statistics scan with the bloom and melodic-current triggers, bloom launches and
// attack traces (onset_blooms.cpp, melodic_current.cpp). The scan runs only while live.
void update_onset_layers(Chroma2Scene& scene, const PerceptFrame& frame, PerceptOutputs& out);

// Auto exposure and the fold-average drive; root core; noise air (from the helix report);
// roughness tremor with the profile rebuilt on a new roughness item (exposure_layers.cpp).
void update_exposure(Chroma2Scene& scene, const PerceptFrame& frame, PerceptOutputs& out);
void update_root_core(Chroma2Scene& scene, const PerceptFrame& frame, PerceptOutputs& out);
void update_noise_air(Chroma2Scene& scene, const PerceptFrame& frame, const HelixDiagnostics& helix,
                      PerceptOutputs& out);
void update_roughness_tremor(Chroma2Scene& scene, const PerceptFrame& frame, PerceptOutputs& out);

// Sharpness temperature; pulse breathing, air twinkle and grain clock (temperature_pulse.cpp).
void update_sharpness_temperature(Chroma2Scene& scene, const PerceptFrame& frame, PerceptOutputs& out);
void update_pulse_breathing(Chroma2Scene& scene, const PerceptFrame& frame, PerceptOutputs& out);

// The rate limit of the frame, the final pulse level and twinkle depth, and the interval
// brace tracks with their drawn entries (interval_braces.cpp).
void update_interval_braces(Chroma2Scene& scene, const PerceptFrame& frame, PerceptOutputs& out);

// Pitch rays and the vibrato ray (pitch_rays.cpp); runs after the braces (rate limit).
void update_pitch_rays(Chroma2Scene& scene, const PerceptFrame& frame, PerceptOutputs& out);

// Retires finished blooms and traces and packs the living ones (event_presentation.cpp).
void present_events(Chroma2Scene& scene, const PerceptFrame& frame, PerceptOutputs& out);

// All of the above in the order listed, between the heard helix and the packing.
void update_percept_layers(Chroma2Scene& scene, const PerceptFrame& frame, const HelixDiagnostics& helix,
                           PerceptOutputs& out);

// The drive of the nine octaves at a helix position's pitch class: the sum over the
// octaves of 1 - exp(-max(gain, 0) * h), h the helix read linearly at that octave (values
// not finite or negative count 0). An empty helix gives 0.
float fold_drive_at(std::span<const float> helix, float gain, float position);

// The mean-one angular roughness shape over the 144 fold bins from a roughness item's
// bands (flat when the item is silent or degenerate) (roughness_profile.cpp).
void build_roughness_profile(const RoughnessRecord& item, bool two_ears, std::span<float, kFoldBins> target);

}  // namespace corvanite
