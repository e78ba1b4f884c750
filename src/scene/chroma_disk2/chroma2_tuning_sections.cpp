/*
 * Defines the slider tables behind the melodic current, onset bloom and percept calibration tuning
 * sections that Chroma2Scene::settings_ui nests under its percept layers. There are two row types.
 * ParamRow tables edit Chroma2Params fields through chroma2_param_fields(). CurrentRow tables edit
 * the nested appearance record params.melodic_current through melodic_current_fields(). Each table
 * is exposed as a span accessor and drawn by a thin wrapper. melodic_current_tuning_section groups
 * four tables into collapsible subsections and adds a reset button that touches only the
 * appearance record.
 */
#include "scene/chroma_disk2/chroma2_tuning_sections.hpp"

namespace corvanite {
namespace {

using panel::SliderScale;
using ParamRow = panel::FieldSlider<Chroma2Params>;
using CurrentRow = panel::FieldSlider<MelodicCurrentAppearance>;
using C = Chroma2Params;
using A = MelodicCurrentAppearance;
using panel::kLinear;
using panel::kLog;

// Detection rows are ParamRow even though they appear in the melodic current section, because
// their fields live directly on Chroma2Params. For that reason the appearance reset leaves them
// alone. The figures quoted in these strings (the 3.0 default, 2.5σ to 1.6σ, the 1.5σ floor, the
// 0.85 s default) are literal text that is never checked against the parameter defaults.
constexpr auto kDetection = std::to_array<ParamRow>({
    {"Current Threshold (σ)", &C::attack_trace_threshold_sigma, kLinear,
     "Adaptive onset-envelope threshold used only to snapshot a pitch-shaped current event. "
     "It is independent of the onset-bloom threshold below."},
    {"Pulse-Clarity Assist (σ/clarity)", &C::attack_trace_recurrence_sensitivity, kLinear,
     "Uses measured pulse clarity to lower the event threshold for soft tonal attacks. "
     "It does not establish melodic recurrence; "
     "the transition memory separately reinforces route presentation. "
     "At the default 3.0, clarity 0.30 lowers a 2.5σ current threshold to 1.6σ; "
     "zero clarity is an exact bypass and the result never falls below 1.5σ. "
     "This never changes onset-bloom sensitivity."},
    {"Predecessor Memory (s)", &C::attack_trace_lifetime_s, kLinear,
     "How much measured tonal-event history remains available for chronological predecessor validation. "
     "At Roar's roughly 0.20 s articulation, the default 0.85 s spans about four note intervals and can retain up to four or five accepted anchors; "
     "the actual count varies with the detector. It never draws them all or assumes a musical period. "
     "Active events retain their birth lifetime."},
    {"Max Predecessor Gap (s)", &C::attack_trace_max_link_gap_s, kLinear,
     "Largest measured time gap that may connect two consecutive accepted events. "
     "A shorter predecessor-memory setting is also a hard practical limit, because an expired predecessor cannot be drawn. "
     "This changes future link eligibility, not the length of a visible trail."},
    {"Minimum Angular Concentration", &C::attack_trace_min_concentration, kLinear,
     "Rejects onset spectra whose octave-folded positive change is too uniform around pitch class. "
     "Zero admits broadband attacks; higher values reserve the current for localized tonal change. "
     "This is a shape gate, while threshold excess still controls absolute event strength."},
});

// Shape rows write into MelodicCurrentAppearance. They are therefore drawn against
// params.melodic_current and restored by the appearance reset button.
constexpr auto kShape = std::to_array<CurrentRow>({
    {"Trail Length", &A::trail_length, kLinear, "Maximum polar length of the predecessor-pointing tail. "
     "The fixed 55% route cap still prevents a short transition from becoming a ring."},
    {"Ribbon Width", &A::ribbon_width, kLinear, "Scales the colored body and both braided light strands."},
    {"Aura Spread", &A::aura_spread, kLinear, "Changes the spatial reach of the soft aura and one-sided relief shadow, independently of their intensity controls."},
    {"Head Size", &A::head_size, kLinear, "Scales the directional head at the newly sounding tonal island."},
    {"Head Form", &A::head_form, kLinear, "Moves the head silhouette from a narrow needle to a broad leaf."},
    {"Braiding", &A::braiding, kLinear, "Controls how far the two light strands cross around the central ribbon. "
     "Zero makes them coincide without changing the measured route."},
    {"Twist", &A::twist, kLinear, "Number of strand turns along the visible tail."},
});

// Internal Flow comes last here although it precedes the envelope values in the record.
constexpr auto kMotion = std::to_array<CurrentRow>({
    {"Gesture Duration", &A::gesture_duration, kLinear, "Scales the presentation envelope relative to the measured predecessor gap. "
     "It does not alter event timestamps or create inferred motion."},
    {"Attack Ease", &A::attack_ease, kLinear, "How quickly the current material reaches full visibility."},
    {"Hold / Fade Start", &A::hold_phase, kLinear, "Envelope phase at which the current begins to release."},
    {"Release", &A::release_phase, kLinear, "Envelope phase span over which the current fades away."},
    {"Internal Flow", &A::internal_flow, kLinear, "How quickly light slides through the braid as the measured event ages. "
     "Zero freezes the internal pattern while leaving the envelope intact."},
});

// Color & material rows, also on the appearance record and covered by the reset. All of them use
// the linear scale.
constexpr auto kColor = std::to_array<CurrentRow>({
    {"Spectral Color", &A::spectral_color, kLinear, "Blends absolute-register palette color into the underlying disk. Zero inherits the disk; "
     "1.0 reproduces the tuned prismatic mapping."},
    {"Saturation", &A::saturation, kLinear, "Scales color separation without changing current geometry."},
    {"Color Sweep", &A::color_sweep, kLinear, "Zero gives the whole current its destination color; "
     "one carries the predecessor-to-current register gradient along the tail."},
    {"Pearl Highlight", &A::pearl_highlight, kLinear, "Scales the white caustic lifts in the ribbon, braid, and head."},
    {"Aura", &A::aura, kLinear, "Intensity of the colored light surrounding the current."},
    {"Relief", &A::relief, kLinear, "Strength of the broad one-sided emboss shadow that separates same-hue current from disk material."},
    {"Repetition Emphasis", &A::repetition_emphasis, kLinear, "Controls how much learned recurrence brightens repeated accepted routes. "
     "Zero presents one-off and recurrent links equally; it never rejects a link."},
    {"Quiet-Event Lift", &A::quiet_event_lift, kLinear, "Compresses the brightness range among already accepted events. Zero is evidence-linear; "
     "one restores the tuned fourth-root lift. It cannot make an unaccepted event appear."},
});

// Bloom tuning rows on Chroma2Params, drawn only while the Onset bloom tuning section is open. The
// reset button in the melodic current section does not touch them.
constexpr auto kOnsetBloom = std::to_array<ParamRow>({
    {"Lifetime (s)", &C::onset_bloom_lifetime_s, kLinear, "How long a newly detected bloom remains alive. The 18 ms attack stays fixed in real time; "
     "release and travel are normalized across this lifetime. "
     "Active blooms keep the lifetime they were born with."},
    {"Projection", &C::onset_bloom_projection, kLinear, "Scales how far newly detected blooms travel beyond their attached 0.035-radius collar. "
     "Active blooms keep the projection they were born with."},
    {"Retained Spectrum", &C::onset_spectrum_memory, kLinear, "Blends the bloom from the changing live rim toward the per-event positive-flux color field it was born from. "
     "Zero is an exact retained-profile bypass and live-rim fallback; "
     "one carries the retained transient spectrum through the plume. "
     "Energy outside Chroma's displayed frequency range lowers this blend automatically."},
    {"Chroma Inheritance", &C::onset_chroma_inheritance, kLinear, "Controls how faithfully a bloom keeps its live or retained Chroma color instead of drifting toward the onset's warm/cool pearl tint. "
     "Zero preserves the original full pearl styling; one carries only the inherited Chroma color. "
     "This changes tint, not event brightness or the retained spectrum's shape."},
});

// Percept calibration rows mix log-scaled gammas, half-points and acum values with linear floors
// and minimums. All of them write Chroma2Params fields.
constexpr auto kPerceptCalibration = std::to_array<ParamRow>({
    {"Root Fusion Gamma", &C::root_fusion_gamma, kLog, "Shapes harmonicity × confidence before it controls root saturation. "
     "Zero pins the core to the root's full color whenever any candidate exists; "
     "below one lifts uncertain but plausible roots; "
     "above one reserves strong color for highly fused pitches."},
    {"Root Transparency Gamma", &C::root_presence_gamma, kLog, "Independent exponent over the same fusion signal, driving core opacity instead of hue: "
     "weakly fused frames dissolve the core into the background air. "
     "Zero keeps the core always present (the classic look); "
     "above one reserves a solid core for confidently fused pitches."},
    {"Noise Contrast", &C::noise_contrast_gamma, kLog, "Power curve over the fraction rejected by Tonal Gating. "
     "Below one makes small residue fractions more visible; "
     "above one reserves the air for strongly rejected frames."},
    {"Pulse Clarity Floor", &C::pulse_clarity_floor, kLinear, "Clarity at or below this value produces no breathing; the remaining 0–1 range is renormalized. "
     "Raise it if weakly periodic or settling material breathes falsely."},
    {"Roughness Half-Point", &C::roughness_half_asper, kLog, "Total roughness that maps to half of the pre-slider tremor target. "
     "Lower makes ordinary roughness more visible; "
     "higher reserves a deeper, high-contrast skin for extreme asper values."},
    {"Temperature Neutral", &C::temperature_neutral_acum, kLog, "Sharpness in acum that produces no warm/cool shift. "
     "Most repository music fixtures sit below the original 1.6-acum default, so this is the first temperature calibration knob."},
    {"Temperature Span", &C::temperature_span_acum, kLog, "Acum distance from neutral needed to reach a full warm or cool target before the main strength slider. "
     "Smaller is more sensitive."},
    {"Ray Minimum", &C::ray_min_strength, kLinear, "Rejects pitch and vibrato rays whose confidence-weighted source strength is below this value. "
     "Raise it to remove a weak halo comb; lower it to inspect tentative pitches."},
});

// Shown on the Detection & selection section header.
constexpr const char* kDetectionHelp =
    "These controls change which future tonal-novelty events are accepted or linked. They do not claim to "
    "identify a piano, ostinato, or other source.";
// Help for the reset button. Its list of covered sections matches
// reset_melodic_current_appearance, which replaces only params.melodic_current.
constexpr const char* kResetHelp =
    "Resets Shape, Motion, and Color & material — not Detection & selection. Applies to every retained current "
    "immediately.";

// Draws Chroma2Params rows against chroma2_param_fields(), the same pairing that the settings
// panel's own helper uses.
void param_sliders(std::span<const ParamRow> rows, Chroma2Params& params) {
    panel::field_sliders<Chroma2Params>(rows, chroma2_param_fields(), params);
}

// Draws appearance rows against melodic_current_fields(). Passing a Chroma2Params table here would
// not compile, because the span's row type differs.
void current_sliders(std::span<const CurrentRow> rows, MelodicCurrentAppearance& appearance) {
    panel::field_sliders<MelodicCurrentAppearance>(rows, melodic_current_fields(), appearance);
}

}  // namespace

// Span accessors over static arrays, valid for the program's lifetime.
std::span<const ParamRow> current_detection_sliders() { return kDetection; }
std::span<const CurrentRow> current_shape_sliders() { return kShape; }
std::span<const CurrentRow> current_motion_sliders() { return kMotion; }
std::span<const CurrentRow> current_color_sliders() { return kColor; }
std::span<const ParamRow> onset_bloom_tuning_sliders() { return kOnsetBloom; }
std::span<const ParamRow> percept_calibration_sliders() { return kPerceptCalibration; }

// Thin wrappers that each draw one table, taking either the whole params or only its appearance
// record.
void current_detection_controls(Chroma2Params& params) { param_sliders(kDetection, params); }
void current_shape_controls(MelodicCurrentAppearance& appearance) { current_sliders(kShape, appearance); }
void current_motion_controls(MelodicCurrentAppearance& appearance) { current_sliders(kMotion, appearance); }
void current_color_controls(MelodicCurrentAppearance& appearance) { current_sliders(kColor, appearance); }

// Replaces the whole appearance record with its default-constructed value. Detection fields and
// every other Chroma2Params field keep their values.
void reset_melodic_current_appearance(Chroma2Params& params) { params.melodic_current = MelodicCurrentAppearance{}; }

// Each subsection is drawn only while it is open. The reset button is drawn whether or not any
// subsection is open. A click takes effect in the same frame, after the sliders have already been
// drawn with the old values.
void melodic_current_tuning_section(Chroma2Params& params) {
    if (panel::section("Detection & selection", kDetectionHelp)) {
        current_detection_controls(params);
    }
    if (panel::section("Shape")) {
        current_shape_controls(params.melodic_current);
    }
    if (panel::section("Motion")) {
        current_motion_controls(params.melodic_current);
    }
    if (panel::section("Color & material")) {
        current_color_controls(params.melodic_current);
    }
    if (panel::button("Reset appearance to defaults", kResetHelp)) {
        reset_melodic_current_appearance(params);
    }
}

// A single flat table with no subsections, unlike the melodic current section.
void onset_bloom_tuning_section(Chroma2Params& params) { param_sliders(kOnsetBloom, params); }

// Also a single flat table on Chroma2Params, drawn only while the Percept calibration section is
// open.
void percept_calibration_section(Chroma2Params& params) { param_sliders(kPerceptCalibration, params); }

}  // namespace corvanite
