/*
 * Declares the Chroma 2 controls' field tables, which give each number's JSON name and clamp range
 * and route the enum and nested fields through their own reader and writer pairs, and builds
 * reading, writing and sanitising on them. The settings table holds the params table, and the
 * params table holds the melodic-current table, so one JSON read descends settings, then params,
 * then appearance, and any failing level stops the whole read. Sanitising runs after a successful
 * read, over both number tables, so callers get in-range values only from
 * `chroma2_settings_from_json`, not from the nested readers.
 */
#include "scene/chroma_disk2/chroma2_controls.hpp"

#include <utility>

#include "settings/control_fields_json.hpp"

namespace corvanite {
namespace {

using controls::json;
using MF = controls::Field<MelodicCurrentAppearance>;
using PF = controls::Field<Chroma2Params>;
using SF = controls::Field<Chroma2Settings>;
using controls::number_field;
using controls::other_field;

using A = MelodicCurrentAppearance;
// Entries keep the struct's declaration order, which the header names as the order of the JSON
// array form, so moving an entry changes which member an array element lands in. Each range is
// also the clamp used by `sanitize_numbers`, e.g. a trail_length of 0.5 becomes 0.3.
constexpr auto kMelodicFields = std::to_array<MF>({
    number_field<A>("trail_length", &A::trail_length, 0.04f, 0.3f),
    number_field<A>("ribbon_width", &A::ribbon_width, 0.35f, 2.5f),
    number_field<A>("aura_spread", &A::aura_spread, 0.25f, 2.5f),
    number_field<A>("head_size", &A::head_size, 0.35f, 2.0f),
    number_field<A>("head_form", &A::head_form, 0.0f, 1.0f),
    number_field<A>("braiding", &A::braiding, 0.0f, 2.5f),
    number_field<A>("twist", &A::twist, 0.0f, 5.0f),
    number_field<A>("internal_flow", &A::internal_flow, 0.0f, 3.0f),
    number_field<A>("gesture_duration", &A::gesture_duration, 0.5f, 2.0f),
    number_field<A>("attack_ease", &A::attack_ease, 0.03f, 0.5f),
    number_field<A>("hold_phase", &A::hold_phase, 0.1f, 1.4f),
    number_field<A>("release_phase", &A::release_phase, 0.1f, 1.8f),
    number_field<A>("spectral_color", &A::spectral_color, 0.0f, 1.25f),
    number_field<A>("saturation", &A::saturation, 0.0f, 2.0f),
    number_field<A>("color_sweep", &A::color_sweep, 0.0f, 1.0f),
    number_field<A>("pearl_highlight", &A::pearl_highlight, 0.0f, 2.0f),
    number_field<A>("aura", &A::aura, 0.0f, 2.0f),
    number_field<A>("relief", &A::relief, 0.0f, 1.5f),
    number_field<A>("repetition_emphasis", &A::repetition_emphasis, 0.0f, 2.0f),
    number_field<A>("quiet_event_lift", &A::quiet_event_lift, 0.0f, 1.0f),
});

// The enum is stored as its index in `kStereoFoldNames`, so the names array order must match the
// enum order; a failed lookup leaves `params.stereo_fold` untouched and hands the reader's error
// up unchanged.
Result<void> read_stereo_fold(const json& value, Chroma2Params& params) {
    auto index = controls::read_variant(value, kStereoFoldNames);
    if (!index) {
        return std::unexpected(std::move(index.error()));
    }
    params.stereo_fold = static_cast<StereoFold>(*index);
    return {};
}
// `at` bounds-checks the cast index, so only the three named folds can be written.
json write_stereo_fold(const Chroma2Params& params) {
    return json(std::string(kStereoFoldNames.at(static_cast<std::size_t>(params.stereo_fold))));
}

// The nested appearance is read as a whole record into a local and assigned only on success, so a
// bad member leaves every field of `params.melodic_current` as it was.
Result<void> read_melodic_current(const json& value, Chroma2Params& params) {
    auto read = controls::read_record<A>(value, kMelodicFields, "MelodicCurrentAppearance");
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    params.melodic_current = *read;
    return {};
}
json write_melodic_current(const Chroma2Params& params) {
    return controls::write_record<A>(params.melodic_current, kMelodicFields);
}

using C = Chroma2Params;
// `stereo_fold` and `melodic_current` are `other_field`s: they have no numeric range and go
// through the custom reader and writer above instead of the number path.
constexpr auto kParamFields = std::to_array<PF>({
    number_field<C>("render_scale", &C::render_scale, 0.5f, 1.0f),
    number_field<C>("disk_gain", &C::disk_gain, 1.0f, 128.0f),
    number_field<C>("inner_radius", &C::inner_radius, 0.0f, 0.45f),
    number_field<C>("base_radius", &C::base_radius, 0.04f, 0.6f),
    number_field<C>("peak_narrowing", &C::peak_narrowing, 0.0f, 4.0f),
    number_field<C>("edge_softness", &C::edge_softness, 0.002f, 0.05f),
    number_field<C>("band_softness", &C::band_softness, 0.05f, 1.5f),
    number_field<C>("glow_strength", &C::glow_strength, 0.0f, 4.0f),
    number_field<C>("halo_emission_ramp", &C::halo_emission_ramp, 0.0f, 1.0f),
    number_field<C>("halo_angular_support", &C::halo_angular_support, 0.0f, 1.0f),
    number_field<C>("audibility_amount", &C::audibility_amount, 0.0f, 1.0f),
    number_field<C>("audibility_gamma", &C::audibility_gamma, 0.25f, 4.0f),
    number_field<C>("tonal_gating", &C::tonal_gating, 0.0f, 1.0f),
    number_field<C>("tonal_gate_half_tuhms", &C::tonal_gate_half_tuhms, 0.005f, 0.5f),
    number_field<C>("tonal_gate_slope", &C::tonal_gate_slope, 0.25f, 4.0f),
    other_field<C>("stereo_fold", read_stereo_fold, write_stereo_fold),
    number_field<C>("exposure_strength", &C::exposure_strength, 0.0f, 1.0f),
    number_field<C>("exposure_ref_sone", &C::exposure_ref_sone, 1.0f, 40.0f),
    number_field<C>("core_brightness", &C::core_brightness, 0.0f, 2.0f),
    number_field<C>("root_fusion_gamma", &C::root_fusion_gamma, 0.0f, 4.0f),
    number_field<C>("root_presence_gamma", &C::root_presence_gamma, 0.0f, 4.0f),
    number_field<C>("arc_strength", &C::arc_strength, 0.0f, 2.0f),
    number_field<C>("onset_bloom_strength", &C::onset_bloom_strength, 0.0f, 2.0f),
    number_field<C>("onset_bloom_lifetime_s", &C::onset_bloom_lifetime_s, 0.2f, 1.0f),
    number_field<C>("onset_bloom_projection", &C::onset_bloom_projection, 0.25f, 1.5f),
    number_field<C>("onset_spectrum_memory", &C::onset_spectrum_memory, 0.0f, 1.0f),
    number_field<C>("onset_chroma_inheritance", &C::onset_chroma_inheritance, 0.0f, 1.0f),
    number_field<C>("onset_threshold_sigma", &C::onset_threshold_sigma, kOnsetSigmaMin, kOnsetSigmaMax),
    number_field<C>("attack_trace_strength", &C::attack_trace_strength, 0.0f, 2.0f),
    number_field<C>("attack_trace_lifetime_s", &C::attack_trace_lifetime_s, 0.35f, 1.5f),
    number_field<C>("attack_trace_max_link_gap_s", &C::attack_trace_max_link_gap_s, 0.2f, 0.65f),
    number_field<C>("attack_trace_threshold_sigma", &C::attack_trace_threshold_sigma, kOnsetSigmaMin,
                    kOnsetSigmaMax),
    number_field<C>("attack_trace_recurrence_sensitivity", &C::attack_trace_recurrence_sensitivity, 0.0f, 4.0f),
    number_field<C>("attack_trace_min_concentration", &C::attack_trace_min_concentration, 0.0f, 0.9f),
    other_field<C>("melodic_current", read_melodic_current, write_melodic_current),
    number_field<C>("air_strength", &C::air_strength, 0.0f, 2.0f),
    number_field<C>("air_twinkle", &C::air_twinkle, 0.0f, 2.0f),
    number_field<C>("noise_contrast_gamma", &C::noise_contrast_gamma, 0.25f, 4.0f),
    number_field<C>("pulse_depth", &C::pulse_depth, 0.0f, 0.5f),
    number_field<C>("pulse_clarity_floor", &C::pulse_clarity_floor, 0.0f, 0.9f),
    number_field<C>("roughness_strength", &C::roughness_strength, 0.0f, 1.5f),
    number_field<C>("roughness_half_asper", &C::roughness_half_asper, 0.02f, 5.0f),
    number_field<C>("temperature_strength", &C::temperature_strength, 0.0f, 1.5f),
    number_field<C>("temperature_neutral_acum", &C::temperature_neutral_acum, 0.2f, 4.0f),
    number_field<C>("temperature_span_acum", &C::temperature_span_acum, 0.1f, 4.0f),
    number_field<C>("ray_strength", &C::ray_strength, 0.0f, 2.0f),
    number_field<C>("ray_min_strength", &C::ray_min_strength, 0.0f, 0.5f),
});
// Both counts are pinned so that adding or removing a member from a table without updating these
// numbers stops the build; the header's JSON description quotes the same 47 and 20.
static_assert(kParamFields.size() == 47);
static_assert(kMelodicFields.size() == 20);

// Reads params without sanitising; `chroma2_settings_from_json` sanitises after the whole settings
// object has been read.
Result<void> read_params(const json& value, Chroma2Settings& settings) {
    auto read = controls::read_record<C>(value, kParamFields, "Chroma2Params");
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    settings.params = *read;
    return {};
}
json write_params(const Chroma2Settings& settings) {
    return controls::write_record<C>(settings.params, kParamFields);
}

// Same index-to-enum scheme as the stereo fold, against `kPerceptFocusNames`.
Result<void> read_percept_focus(const json& value, Chroma2Settings& settings) {
    auto index = controls::read_variant(value, kPerceptFocusNames);
    if (!index) {
        return std::unexpected(std::move(index.error()));
    }
    settings.percept_focus = static_cast<PerceptFocus>(*index);
    return {};
}
json write_percept_focus(const Chroma2Settings& settings) {
    return json(std::string(kPerceptFocusNames.at(static_cast<std::size_t>(settings.percept_focus))));
}

// The top-level object has just these two keys; both go through custom readers, so numbers are
// only checked inside `read_params`.
constexpr auto kSettingsFields = std::to_array<SF>({
    other_field<Chroma2Settings>("params", read_params, write_params),
    other_field<Chroma2Settings>("percept_focus", read_percept_focus, write_percept_focus),
});

}  // namespace

// The tables are exposed as spans over the static arrays, so the views stay valid for the
// program's life.
std::span<const controls::Field<Chroma2Params>> chroma2_param_fields() { return kParamFields; }
std::span<const controls::Field<MelodicCurrentAppearance>> melodic_current_fields() { return kMelodicFields; }

// The nested appearance has its own field table, so it gets its own pass after the params' number
// fields.
void sanitize_chroma2_params(Chroma2Params& params) {
    controls::sanitize_numbers<C>(params, kParamFields);
    controls::sanitize_numbers<A>(params.melodic_current, kMelodicFields);
}

json chroma2_settings_to_json(const Chroma2Settings& settings) {
    return controls::write_record<Chroma2Settings>(settings, kSettingsFields);
}

// On failure the error is returned as the reader produced it, without sanitising; on success e.g.
// a read render_scale of 3.0 leaves here as 1.0.
Result<Chroma2Settings> chroma2_settings_from_json(const json& value) {
    auto settings = controls::read_record<Chroma2Settings>(value, kSettingsFields, "Chroma2Settings");
    if (settings) {
        sanitize_chroma2_params(settings->params);
    }
    return settings;
}

// Takes the range from the table rather than repeating the numbers, and the default from a
// value-initialised `Chroma2Params`, so changing either place changes this function too. Traced:
// NaN gives 0.8, 1.7 gives 1.0, 0.2 gives 0.5.
float sanitize_render_scale(float scale) {
    const auto& field = kParamFields[0];
    // Pins index 0 to render_scale so that reordering the table fails the build instead of
    // clamping with another field's range.
    static_assert(kParamFields[0].number == &C::render_scale);
    return controls::sanitize(scale, Chroma2Params{}.render_scale, field.min, field.max);
}

}  // namespace corvanite
