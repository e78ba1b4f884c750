#pragma once
// What the Chroma 2 update measured in its last frame, for the diagnostics grids: the
// layers' own output records and smoothed state, their final gains, and the few readings
// made only for the grids. Rewritten in full every frame; all zero at construction and reset.

#include <cstdint>

#include "analysis/history/product_histories.hpp"
#include "scene/chroma_disk2/chroma2_controls.hpp"
#include "scene/chroma_disk2/chroma2_layer_state.hpp"
#include "scene/chroma_disk2/layer_outputs.hpp"

namespace corvanite {

// The entries packed into the scene uniforms.
struct DrawnCounts {
    std::uint64_t braces = 0;
    std::uint64_t blooms = 0;
    std::uint64_t traces = 0;
    std::uint64_t rays = 0;
};

// The newest onset value against the running statistics and both thresholds.
struct OnsetReading {
    float value = 0.0f;
    float mean = 0.0f;
    float std = 0.0f;
    float bloom_threshold = 0.0f;
    float current_threshold = 0.0f;
};

struct BloomTraits {
    float flux_brightness = 0.0f;
    float participation_density = 0.0f;
    float lr_bias = 0.0f;
};

struct BraceReading {
    float brightness = 0.0f;
    float tension = 0.0f;
    float beat_hz = 0.0f;
};

struct PerceptDiagnostics {
    HelixDiagnostics helix;
    DrawnCounts drawn;
    LayerValues finals;  // each layer's gain after the focus

    ExposureOutput exposure;
    float exposure_level = 0.0f;  // the smoothed exposure
    NoiseAirOutput air;
    NoiseAirState air_state;
    float air_final = 0.0f;  // noisiness times the air's final gain
    AirTwinkleOutput twinkle;
    RootCoreOutput root;
    RootCoreState root_state;
    OnsetReading onset;
    OnsetScanOutput onsets;
    BloomTraits newest_bloom;
    PulseBreathingOutput pulse;
    PulseBreathingState pulse_state;
    RoughnessTremorOutput tremor;
    float roughness_level = 0.0f;
    SharpnessTemperatureOutput temperature;
    SharpnessTemperatureState temperature_state;
    BraceReading dominant_brace;
    VibratoReading vibrato;
    float vibrato_fade = 0.0f;
};

// The diagnostics of a frame from its layers' state and outputs; `store` is the frame's
// store (for the newest onset value), `fps` its rate.
PerceptDiagnostics diagnose_frame(const Chroma2Params& params, const PerceptLayerState& layers,
                                  const PerceptOutputs& outputs, const LayerValues& finals,
                                  const HelixDiagnostics& helix, const DrawnCounts& drawn,
                                  const ProductHistories& store, bool two_ears, float fps);

}  // namespace corvanite
