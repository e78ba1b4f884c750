#pragma once
// Every user-adjustable value of the Chroma 2 scene, with its default (the member
// initialisers), its range (the field tables) and its JSON form.
//
// Invariant kept by the scene: after construction and after every successful read, every
// number is finite and inside its range. The JSON form is one object
// {"params": {...47 fields..., "melodic_current": {...20 fields...}}, "percept_focus": "..."};
// reading accepts objects and arrays in declaration order (see settings/control_fields.hpp),
// sanitises (non-finite to the default) and clamps, and refuses the whole value on any
// invalid member.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "settings/control_fields.hpp"

namespace corvanite {

// How the two ears' helix magnitudes L and R of one bin become the displayed value.
enum class StereoFold : std::uint8_t {
    QuadraticMean,  // sqrt((L^2 + R^2) / 2)
    BetterEar,      // max(L, R)
    Mean,           // (L + R) / 2
    Count,
};
inline constexpr auto kStereoFoldNames = std::to_array<std::string_view>({"quadratic_mean", "better_ear", "mean"});
static_assert(kStereoFoldNames.size() == static_cast<std::size_t>(StereoFold::Count));

// The panel's Layer focus: every percept layer, none, or only the named one.
enum class PerceptFocus : std::uint8_t {
    All,
    None,
    RootCore,
    IntervalArcs,
    AttackTrace,
    OnsetBlooms,
    NoiseAir,
    PulseBreathing,
    RoughnessTremor,
    SharpnessTemperature,
    PitchRays,
    Count,
};
inline constexpr auto kPerceptFocusNames = std::to_array<std::string_view>(
    {"all", "none", "root_core", "interval_arcs", "attack_trace", "onset_blooms", "noise_air", "pulse_breathing",
     "roughness_tremor", "sharpness_temperature", "pitch_rays"});
static_assert(kPerceptFocusNames.size() == static_cast<std::size_t>(PerceptFocus::Count));

// The range of both onset thresholds, in standard deviations of the onset value: the
// bloom's and the melodic current's controls, and the current's effective threshold.
inline constexpr float kOnsetSigmaMin = 1.5f;
inline constexpr float kOnsetSigmaMax = 5.0f;

// Appearance of the melodic current; each value is one lane of a shader uniform.
struct MelodicCurrentAppearance {
    float trail_length = 0.2f;
    float ribbon_width = 1.0f;
    float aura_spread = 1.0f;
    float head_size = 1.0f;
    float head_form = 0.5f;
    float braiding = 1.0f;
    float twist = 2.1f;
    float internal_flow = 1.0f;
    float gesture_duration = 1.0f;
    float attack_ease = 0.16f;
    float hold_phase = 0.55f;
    float release_phase = 0.78f;
    float spectral_color = 1.0f;
    float saturation = 1.0f;
    float color_sweep = 1.0f;
    float pearl_highlight = 1.0f;
    float aura = 1.0f;
    float relief = 1.0f;
    float repetition_emphasis = 1.0f;
    float quiet_event_lift = 1.0f;

    friend bool operator==(const MelodicCurrentAppearance&, const MelodicCurrentAppearance&) = default;
};

// The scene's controls in declaration order (the order of the JSON array form).
struct Chroma2Params {
    float render_scale = 0.8f;
    float disk_gain = 38.0f;
    float inner_radius = 0.265f;
    float base_radius = 0.38f;
    float peak_narrowing = 2.8f;
    float edge_softness = 0.022f;
    float band_softness = 0.2f;
    float glow_strength = 1.8f;
    float halo_emission_ramp = 1.0f;
    float halo_angular_support = 1.0f;
    float audibility_amount = 1.0f;
    float audibility_gamma = 1.0f;
    float tonal_gating = 0.65f;
    float tonal_gate_half_tuhms = 0.05f;
    float tonal_gate_slope = 1.0f;
    StereoFold stereo_fold = StereoFold::QuadraticMean;
    float exposure_strength = 1.0f;
    float exposure_ref_sone = 20.0f;
    float core_brightness = 1.7f;
    float root_fusion_gamma = 0.0f;
    float root_presence_gamma = 1.0f;
    float arc_strength = 0.2f;
    float onset_bloom_strength = 1.1f;
    float onset_bloom_lifetime_s = 0.5f;
    float onset_bloom_projection = 1.0f;
    float onset_spectrum_memory = 1.0f;
    float onset_chroma_inheritance = 0.8f;
    float onset_threshold_sigma = 2.0f;
    float attack_trace_strength = 1.15f;
    float attack_trace_lifetime_s = 0.85f;
    float attack_trace_max_link_gap_s = 0.48f;
    float attack_trace_threshold_sigma = 2.5f;
    float attack_trace_recurrence_sensitivity = 3.0f;
    float attack_trace_min_concentration = 0.3f;
    MelodicCurrentAppearance melodic_current;
    float air_strength = 0.6f;
    float air_twinkle = 1.0f;
    float noise_contrast_gamma = 1.0f;
    float pulse_depth = 0.3f;
    float pulse_clarity_floor = 0.0f;
    float roughness_strength = 1.0f;
    float roughness_half_asper = 0.65f;
    float temperature_strength = 0.6f;
    float temperature_neutral_acum = 0.8f;
    float temperature_span_acum = 1.6f;
    float ray_strength = 1.0f;
    float ray_min_strength = 0.2f;

    friend bool operator==(const Chroma2Params&, const Chroma2Params&) = default;
};

struct Chroma2Settings {
    Chroma2Params params;
    PerceptFocus percept_focus = PerceptFocus::All;

    friend bool operator==(const Chroma2Settings&, const Chroma2Settings&) = default;
};

// The field tables in declaration order: names, and ranges of the number fields.
std::span<const controls::Field<Chroma2Params>> chroma2_param_fields();
std::span<const controls::Field<MelodicCurrentAppearance>> melodic_current_fields();

// Non-finite numbers to their defaults, then every number into its range.
void sanitize_chroma2_params(Chroma2Params& params);

// The settings as their JSON value (never holding null).
nlohmann::json chroma2_settings_to_json(const Chroma2Settings& settings);
// Reads, sanitises and clamps; an error carries the JSON reader's own text, no context.
Result<Chroma2Settings> chroma2_settings_from_json(const nlohmann::json& value);

// The render scale as the scene stores it: non-finite to the default 0.8, then 0.5 ... 1.0.
float sanitize_render_scale(float scale);

}  // namespace corvanite
