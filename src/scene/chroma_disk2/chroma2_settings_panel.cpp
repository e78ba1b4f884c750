/*
 * Builds the Chroma 2 settings panel from constant slider tables and help strings, and draws it in
 * Chroma2Scene::settings_ui on each GUI frame. Each table row pairs a label with a pointer to a
 * Chroma2Params field, a slider scale and help text. The local sliders helper hands a table and
 * chroma2_param_fields() to panel::field_sliders, which edits the scene's params in place. Combo
 * and checkbox helpers return an optional that is applied only when it holds a value, so an
 * untouched widget leaves scene state as it was. The freeze logic is split in two:
 * apply_freeze_controls folds this frame's clicks into the two freeze flags, and
 * chroma2_calibration_section draws the widgets and writes the result back to scene.freeze.
 */
#include "scene/chroma_disk2/chroma2_settings_panel.hpp"

#include <fmt/format.h>

#include "scene/chroma_disk2/chroma2_diagnostics_grids.hpp"
#include "scene/chroma_disk2/chroma2_scene.hpp"
#include "scene/chroma_disk2/chroma2_tuning_sections.hpp"

namespace corvanite {
namespace {

using panel::SliderScale;
using Row = panel::FieldSlider<Chroma2Params>;
using C = Chroma2Params;
using panel::kLinear;
using panel::kLog;

// Help for the Render Resolution slider. Its 75% to 56% figure is the same square that
// render_resolution_readout computes (0.75 × 0.75 = 0.5625), so keep the two consistent if the
// readout changes.
constexpr const char* kRenderResolutionHelp =
    "Resolution of the Chroma 2 scene pass before it is smoothly scaled back to the native display. "
    "Pixel cost falls roughly with the square of this value: 75% uses about 56% as many shaded pixels. "
    "The GUI, the screen phosphor and PNG captures stay at native resolution. "
    "100% uses the original direct-render path.";

// Single-row table drawn under the Performance heading and followed directly by the readout for
// the same field. It is the only row in these tables that passes a fifth value after the help
// text.
constexpr auto kPerformance = std::to_array<Row>({
    {"Render Resolution", &C::render_scale, kLinear, kRenderResolutionHelp, 0.05f},
});

// Geometry rows, drawn under the heading that carries kGeometryHelp. Each row's member pointer
// names the Chroma2Params field its slider writes, so renaming a field means updating its row
// here.
constexpr auto kGeometry = std::to_array<Row>({
    {"Disk Gain", &C::disk_gain, kLinear,
     "Base gain of the 1−exp drive curve mapping helix magnitude to spoke excursion; "
     "the N5 auto-exposure multiplies it before it reaches the shader. Plainly: "
     "overall sensitivity — how easily the disk reaches out."},
    {"Inner Radius", &C::inner_radius, kLinear,
     "Radius of the center core the octave stack grows outward from. "
     "The core inside it is painted as the inferred root (see Root Core). Plainly: "
     "the size of the center eye."},
    {"Outer Base Radius", &C::base_radius, kLinear,
     "Resting spoke radius at zero drive — the stable canvas the disk relaxes toward as sound fades. "
     "The shader intentionally keeps at least 0.02 radius between it and Inner Radius; "
     "visibility still fades smoothly to zero. Plainly: how big the quiet annulus is."},
    {"Peak Narrowing", &C::peak_narrowing, kLinear,
     "Sharpens spokes by warping the sampling position along the fold spline and re-evaluating the true curve (reparameterization, not edge blending), scaled by local drive so quiet angles stay round. "
     "Plainly: how pointy loud spokes get."},
});

// Surface rows. Band Softness is the only one here on the logarithmic scale; the rest use kLinear.
constexpr auto kSurface = std::to_array<Row>({
    {"Edge Softness", &C::edge_softness, kLinear,
     "Antialiasing width of the rim and inner-edge transitions; the rim bloom's width rides it. "
     "Plainly: crisp vs soft edges."},
    {"Band Softness", &C::band_softness, kLog,
     "Blend width between adjacent octave bands in the radial stack, scaled by each band's share of the drive. "
     "Plainly: how much neighboring octave colors melt into each other."},
    {"Glow Strength", &C::glow_strength, kLinear,
     "Gain on the halo light outside the rim — an inverse-power falloff whose reach grows with high-octave-weighted drive, so treble content throws longer rays. "
     "Plainly: how much light the disk casts into the dark."},
    {"Glow Emission Ramp", &C::halo_emission_ramp, kLinear,
     "Fades the in-disk portion of the halo from zero at the inner radius up to full strength at the local rim, so glow reads as light emitted by the sounding rim instead of igniting at the hub. "
     "Light beyond the rim is untouched. "
     "At 0 the halo fills the whole body at full strength (the old behavior). Plainly: "
     "beams grow out of the rim instead of appearing from the hole in the middle."},
    {"Glow Spike Softening", &C::halo_angular_support, kLinear,
     "Blends the halo's per-angle drive toward the geometric mean with its ~4-bin neighborhood (the fold spline's control drives, each compressed before averaging so a saturated spike cannot re-saturate the mean). "
     "A broad sector is unchanged; "
     "an isolated one-bin spike loses most of its peak brightness, so it cannot throw a full-strength razor beam. "
     "It never adds light at angles with no signal of their own. Plainly: lonely spikes glow softer."},
});

// Hearing rows, drawn under the heading with kHearingHelp. The numbers quoted in these help
// strings (the 0.65 default, the 0.25–4× clamp, the smoothing times) are literal text that is
// never checked against the parameters, so they must be edited by hand when those values change.
constexpr auto kHearing = std::to_array<Row>({
    {"Audibility", &C::audibility_amount, kLinear,
     "Per-bin weight from the Zwicker excitation model's audibility map (masked threshold vs excitation, sampled independently for each ear at each CQT bin center). "
     "At 1, content below the masked threshold stops driving the disk entirely; "
     "at 0 the raw magnitudes pass through. "
     "The gate is smoothed per bin over ~10 cycles of its frequency (0.12–0.6 s) so the hop-rate flicker of near-threshold content — worst in the bass, where one short-STFT bin spans most of a CQT octave — cannot twitch the seconds-long CQT integration under it. "
     "Plainly: what your ear can't hear, the disk stops showing — gradually, not stroboscopically."},
    {"Tonal Gating", &C::tonal_gating, kLinear,
     "Per-bin weight from ECMA-418-2 specific tonality T′(z) through a per-ear soft gate: "
     "tonal bands pass, noisy bands route to the background air instead of smearing the chroma fold — chroma is simply the wrong coordinate for noise. "
     "The amount slider blends that gate with an unfiltered path; "
     "at the default 0.65, even a zero-tonality bin retains 35%. Plainly: "
     "pitch-like sound is favored as spokes while rejected residue can move into the air."},
    {"Auto Exposure", &C::exposure_strength, kLinear,
     "How strongly the display gain tracks the trailing N5 loudness statistic ((ref/N5)^0.5, clamped 0.25–4×, ~1 s smoothing). "
     "A display AGC — deliberately never presented as a loudness value. Plainly: "
     "the scene's iris — quiet passages open it, loud ones stop it down."},
    {"Exposure Ref (sone)", &C::exposure_ref_sone, kLinear,
     "The N5 value the auto exposure treats as correctly exposed. Plainly: how loud “normal” is."},
});

// These rows are never drawn at top level. Only chroma2_calibration_section draws them, inside the
// collapsible Calibration section and after the stereo fold combo. All three use the logarithmic
// scale.
constexpr auto kCalibration = std::to_array<Row>({
    {"Tonal Half-Point", &C::tonal_gate_half_tuhms, kLog,
     "Specific tonality that produces a 50% gate. Lower values admit weaker tonal structure; "
     "higher values demand a stronger pitch before a bin enters the disk."},
    {"Tonal Gate Slope", &C::tonal_gate_slope, kLog,
     "Shape of the soft threshold around the half-point. One is the original saturating curve; "
     "larger values approach a harder decision without moving the half-point."},
    {"Audibility Gamma", &C::audibility_gamma, kLog,
     "Shapes the per-ear 0–1 audibility map before the main Audibility amount is applied. "
     "Above one suppresses marginal bins more strongly; below one is more permissive."},
});

// The percept-layer sliders are split into three tables so that settings_ui can place each tuning
// section directly under the layer it tunes. This run ends with Melodic Current, which the melodic
// current tuning section follows.
constexpr auto kLayersBeforeCurrent = std::to_array<Row>({
    {"Root Core", &C::core_brightness, kLinear,
     "The center is painted as the strongest virtual-pitch candidate (SHS/Terhardt salience): "
     "hue is the root's register on the same palette, saturation is harmonicity × confidence. "
     "The core is the limit of the descending octave stack — exactly where the ear's inferred fundamental belongs — so a missing fundamental glows here with no spoke to match. "
     "The current seven-octave palette emphasizes register more than pitch class. Plainly: "
     "the center marks the strongest inferred root."},
    {"Interval Braces", &C::arc_strength, kLinear,
     "The five strongest sensory-dissonance contributions draw as shallow braces bound to the live rim between each pair's chroma angles, with a small anchor at either end and register color flowing between them. "
     "Normalized Sethares tension makes rough pairs thin and taut; "
     "below ~14 Hz brightness pulses at the literal |f₂−f₁| beat rate, while faster beating stays steady rather than alias. "
     "The analyzer selects rough contributions, not a complete consonance graph, so calm intervals may be absent. "
     "Outgoing identities finish their smoothed release instead of disappearing when the top-five ranking changes. "
     "Plainly: rim braces identify the partial pairs contributing most to sensory grind."},
    {"Melodic Current", &C::attack_trace_strength, kLinear,
     "Newly rising tonal spectrum selects an audio-measured novelty island with pitch-class and register coordinates on the live helix. "
     "When a retained valid predecessor exists, a prismatic comet is born and eases in at that selected island's exact live anchor with no travel delay; "
     "its brief braided tail points back along the preceding accepted tonal step. "
     "The physically capped, event-aged tail prevents any one transition from drawing a ring and strongly limits chord-web accumulation. "
     "A soft transition memory reinforces repeated routes without hiding one-off measured steps. "
     "The polar curve and color blend are visual interpolation, not claimed intermediate pitches. "
     "Plainly: tonal attacks move a short colored current through the helix material."},
});

// Second run. It ends with the bloom threshold, after which settings_ui offers the onset bloom
// tuning section.
constexpr auto kLayersBeforeBlooms = std::to_array<Row>({
    {"Onset Blooms", &C::onset_bloom_strength, kLinear,
     "Transients whose onset envelope crosses the adaptive threshold flare the live rim into an attached prismatic corona. "
     "Measured threshold excess controls event opacity and reach; "
     "this slider scales only the final visual layer. "
     "Positive spectral-flux centroid moves low attacks toward broad warm petals and high attacks toward finer, cooler, farther light; "
     "normalized flux density changes coherent petals into compact textural plumes. "
     "Per-ear onset balance gently emphasizes the matching screen side, but is only a laterality cue, not estimated source azimuth. "
     "Eight retained analysis hops prevent one-frame character from falling between redraws. "
     "Light always fades continuously from the rim, so no detached circular wavefront returns. "
     "The tunable motion envelope remains declared presentation because an event publishes no propagation rate. "
     "Plainly: "
     "a kick, pitched strike, and bright hat flower differently instead of sharing one generic bloom."},
    {"Bloom Threshold (σ)", &C::onset_threshold_sigma, kLinear,
     "Number of adaptive standard deviations above the running onset mean required to launch a bloom. "
     "Higher rejects noisy false triggers; lower admits softer attacks. "
     "Recurrence does not alter this threshold: blooms remain a rare, forceful material effect."},
});

// Third run: the remaining layers. In settings_ui, the percept calibration and percept diagnostics
// sections follow it.
constexpr auto kLayersAfterBlooms = std::to_array<Row>({
    {"Noise Air", &C::air_strength, kLinear,
     "Background grain amplitude from the audible energy actually removed by the per-ear tonal gates. "
     "Inaudible content cannot become air, and a tone in one ear cannot suppress noise in the other. "
     "Tonal Gating at zero routes nothing; "
     "increasing it transfers atonal energy from the disk into the air. "
     "The grain's scale follows the residue's register (rumble is coarse mottle, hiss is fine dust) and its tint follows the residue's register tilt; "
     "the field itself stays isotropic and unlateralized, since noise has no chroma and the stereo note bars left-right background gradients. "
     "Plainly: "
     "hiss and breath make the air itself visibly grainy, and the grain shows how low or high the noise sits."},
    {"Air Twinkle", &C::air_twinkle, kLinear,
     "Response of the grain's re-roll depth to measured fluctuation strength (vacil, the engine's Fastl-inspired proxy anchored at 1 vacil for 1 kHz, 60 dB, 100% AM at 4 Hz). "
     "Cells re-roll at the measured dominant fluctuation rate of the ear whose residue the air displays, so steady hiss keeps a still grain while crackle and rain shimmer at their own measured speed; "
     "depth fades when the display cannot render the rate. Plainly: "
     "flickery noise makes the air itself flicker, at the sound's own pace."},
    {"Pulse Breathing", &C::pulse_depth, kLinear,
     "Background luminance breathes at the published dominant pulse rate, with depth gated by pulse clarity; "
     "onsets softly pull the phase, since the modulation spectrum is magnitude-only and cannot supply it. "
     "The rate is measured, but the visual phase is therefore an estimate and may not land exactly on every beat. "
     "Plainly: the scene inhales at the detected pulse rate when that pulse is clear."},
    {"Roughness Tremor", &C::roughness_strength, kLinear,
     "Inward tremor skin from Daniel–Weber-style roughness (asper). "
     "Total roughness controls the depth and contrast of recessed interference inside the live rim; "
     "the 47 specific half-Bark bands are folded onto chroma to place the effect. "
     "The rim and a clear attachment collar remain unchanged so interval braces retain their own lane. "
     "Left and right are analyzed independently and combined by the declared display rule. "
     "The static pattern is a long-exposure metaphor: no unpublished modulation rate is invented. "
     "Plainly: rough sound makes the disk surface look unable to settle."},
    {"Sharpness Temperature", &C::temperature_strength, kLinear,
     "Global color-temperature tilt from sharpness (acum, DIN 45692 weighting): "
     "sharp spectra cool the scene toward blue, dull ones warm it; "
     "silence is presence-gated to neutral. A declared cross-modal mapping, monotone in the percept. "
     "Plainly: bright-sounding turns cooler-looking."},
    {"Pitch Rays", &C::ray_strength, kLinear,
     "Extra ray reach and brightness at the chroma angles of the most salient heard pitches; "
     "the dominant partial's ray sways at the published vibrato rate and depth (cents map to angle at 30° per semitone, so ±20 cents is a visible ±6°). "
     "Rays currently boost halo already supported by the gated helix rather than creating independent additive light. "
     "Plainly: established pitch angles throw farther light, and vibrato adds a narrow moving boost."},
});

// Help attached to the Geometry heading rather than to any single slider.
constexpr const char* kGeometryHelp =
    "The disk's shape controls. The contour itself is a Catmull-Rom spline through the chroma fold, which the "
    "shader derives from the perceptual helix.";
// Help on the Hearing heading.
constexpr const char* kHearingHelp =
    "The weights that turn each measured ear helix into a heard one. Audibility and tonality are applied "
    "independently to left and right before the selected display fold, so cancellation and cross-ear gate "
    "leakage cannot occur. Both fade in with their analysis node's warmup.";
// Help on the collapsible Calibration section header.
constexpr const char* kCalibrationHelp =
    "Magnitude sums are display diagnostics, not physical energy: better-ear and RMS fold retained and routed "
    "magnitudes independently, so those two rows need not add back to the audible row. For a pixel-identical "
    "frozen comparison, disable the global phosphor post-process; it lives outside this scene.";
// Help on the Percept Layers heading.
constexpr const char* kPerceptLayersHelp =
    "Each layer is driven by one published percept frame and fades by its confidence and warmup. Every "
    "animated element moves at a published rate (beats, vibrato, pulse) or not at all; the two cross-modal "
    "mappings (roughness tremor, sharpness temperature) are declared as such.";
// Help for the Layer focus combo.
constexpr const char* kLayerFocusHelp =
    "Focus changes only final layer gains; it leaves analysis, smoothing, event detection, and the base Chroma "
    "geometry running so switching layers compares the same underlying moment.";
// Help on the Percept diagnostics section header.
constexpr const char* kPerceptDiagnosticsHelp =
    "Target is the feature-to-visual mapping before scene EMA; smooth is the live scene state; final includes "
    "the effect slider and Layer focus where applicable.";
// Help for the Freeze analysis checkbox.
constexpr const char* kFreezeHelp =
    "Captures Chroma 2's current analysis snapshot and stops its local animation clock. Analysis continues in "
    "the background. Thresholds and mapping controls still remap the captured data, so this is a calibration "
    "freeze rather than a paused update loop.";
// Help for the Stereo fold combo. The embedded blank line splits it into two paragraphs.
constexpr const char* kStereoFoldHelp =
    "Governs the helix magnitude ONLY. Every other cross-ear reduction in this scene is fixed by the "
    "quantity's type (magnitude, detection, ratio, or categorical) rather than by preference, because a "
    "maximum means something different on a detection quantity than on a magnitude, and averaging is never "
    "right for a rate.\n"
    "\n"
    "The default quadratic mean √((L²+R²)/2) is the arithmetic form of ECMA-418-2:2025's binaural combination "
    "(Formula 118 loudness, 112 roughness, 170 fluctuation) applied to display magnitudes. Diotic content "
    "returns the single-ear value; one silent ear returns 0.707×, matching the measured ~0.67 "
    "monaural/binaural loudness ratio. Better-ear max is retained as a diagnostic: it displays a hard-panned "
    "source identically to a centred one.";
// Drawn as a wrapped label directly below the Stereo fold combo, not attached to a widget as help
// text.
constexpr const char* kFoldNote =
    "All folds combine magnitudes after independent per-ear hearing gates, once and at the end. They are "
    "display folds over two monaural results — not a loudness, not a binaural metric, and not a binaural "
    "tonality.";

// Binds a Chroma2Params table to chroma2_param_fields() and lets panel::field_sliders edit params
// in place. Every Chroma2Params table in this file is drawn through this helper.
void sliders(std::span<const Row> rows, Chroma2Params& params) {
    panel::field_sliders<Chroma2Params>(rows, chroma2_param_fields(), params);
}

}  // namespace

// The accessors expose the tables as spans over the static constexpr arrays above. The spans
// therefore stay valid for the whole program, and callers in other files see the same rows the
// panel draws.
std::span<const Row> chroma2_performance_sliders() { return kPerformance; }
std::span<const Row> chroma2_geometry_sliders() { return kGeometry; }
std::span<const Row> chroma2_surface_sliders() { return kSurface; }
std::span<const Row> chroma2_hearing_sliders() { return kHearing; }
std::span<const Row> chroma2_calibration_sliders() { return kCalibration; }
std::span<const Row> chroma2_layer_sliders_before_current() { return kLayersBeforeCurrent; }
std::span<const Row> chroma2_layer_sliders_before_blooms() { return kLayersBeforeBlooms; }
std::span<const Row> chroma2_layer_sliders_after_blooms() { return kLayersAfterBlooms; }

// Maps the enum to a row index of kStereoFoldRows and back. The header's static_assert ties the
// row count to StereoFold::Count, so the cast back stays in range as long as panel::combo returns
// the index of a listed row. An empty result means nothing was picked this frame, and the caller
// keeps current.
std::optional<StereoFold> stereo_fold_options(StereoFold current) {
    const auto picked = panel::combo("Stereo fold", kStereoFoldRows, static_cast<std::size_t>(current),
                                     kStereoFoldHelp);
    return picked ? std::optional<StereoFold>(static_cast<StereoFold>(*picked)) : std::nullopt;
}

// Same pattern as stereo_fold_options, over kLayerFocusRows and PerceptFocus. The row order must
// follow the enum's value order.
std::optional<PerceptFocus> layer_focus_options(PerceptFocus current) {
    const auto picked = panel::combo("Layer focus", kLayerFocusRows, static_cast<std::size_t>(current),
                                     kLayerFocusHelp);
    return picked ? std::optional<PerceptFocus>(static_cast<PerceptFocus>(*picked)) : std::nullopt;
}

// Shows both the per-axis scale and the pixel share, which is its square. For 0.75, per_axis is 75
// and pixels is 0.5625 × 100 = 56.25, printed with no decimals as "75% per axis • 56% of native
// pixels".
FrameText<> render_resolution_readout(float render_scale) {
    const float per_axis = render_scale * 100.0f;
    const float pixels = render_scale * render_scale * 100.0f;
    return FrameText("{:.0f}% per axis  •  {:.0f}% of native pixels", per_axis, pixels);
}

// A pure state step with no widgets. An empty freeze_clicked keeps the current freeze flag. While
// frozen, a click sets the pending flag, and no click leaves it as it was. Example: the view is
// frozen with a pending recapture and the user unticks the box, so freeze_analysis becomes false
// and recapture_pending becomes false.
FreezeControls apply_freeze_controls(FreezeControls controls, std::optional<bool> freeze_clicked,
                                     bool recapture_clicked) {
    controls.freeze_analysis = freeze_clicked.value_or(controls.freeze_analysis);
    // Tested after the freeze flag is updated. Unfreezing in the same frame as a recapture click
    // therefore still drops the request, and recapture_clicked is ignored.
    if (!controls.freeze_analysis) {
        controls.recapture_pending = false;
    } else if (recapture_clicked) {
        controls.recapture_pending = true;
    }
    return controls;
}

// Draws the Calibration section content and writes the freeze outcome back to scene.freeze. The
// stereo fold combo and the calibration sliders edit scene.params directly.
void chroma2_calibration_section(Chroma2Scene& scene) {
    const auto freeze_clicked = panel::checkbox("Freeze analysis", scene.freeze.freeze_analysis, kFreezeHelp);
    // Uses this frame's checkbox result, not the stored flag. Ticking the box therefore shows the
    // Recapture button and status label in the same frame instead of one frame late.
    const bool frozen = freeze_clicked.value_or(scene.freeze.freeze_analysis);
    bool recapture_clicked = false;
    if (frozen) {
        recapture_clicked = panel::button("Recapture now");
        // While frozen, a null frozen_snapshot reads as Capture pending, and any non-null snapshot
        // reads as active.
        panel::label(scene.freeze.frozen_snapshot != nullptr ? "Frozen snapshot active" : "Capture pending");
    } else {
        panel::label("Live analysis");
    }
    // The stored flags are folded with this frame's clicks only after every freeze widget has been
    // drawn. Both fields are then written back together.
    const FreezeControls controls = apply_freeze_controls({scene.freeze.freeze_analysis, scene.freeze.recapture_pending},
                                                          freeze_clicked, recapture_clicked);
    scene.freeze.freeze_analysis = controls.freeze_analysis;
    scene.freeze.recapture_pending = controls.recapture_pending;

    // The fold changes only when the combo returns a pick.
    if (auto fold = stereo_fold_options(scene.params.stereo_fold)) {
        scene.params.stereo_fold = *fold;
    }
    panel::wrapped_label(kFoldNote);
    sliders(kCalibration, scene.params);
    panel::separator();
    // The grid is given a local const copy of the scene's diagnostics.
    const PerceptDiagnostics diagnostics = scene.percept_diagnostics;
    hearing_calibration_grid(diagnostics);
}

// Draws the whole panel from top to bottom: headed slider groups for Performance, Geometry,
// Surface and Hearing, the collapsible Calibration section, then the percept layers. The layers'
// tuning and diagnostics sections are interleaved with the three slider runs.
void Chroma2Scene::settings_ui() {
    panel::separator();
    panel::strong_label("Performance");
    sliders(kPerformance, params);
    // The readout is drawn after the slider in the same frame, so it reflects a value the slider
    // has just changed.
    panel::small_text(render_resolution_readout(params.render_scale));

    panel::separator();
    panel::strong_label("Geometry", kGeometryHelp);
    sliders(kGeometry, params);

    panel::separator();
    panel::strong_label("Surface");
    sliders(kSurface, params);

    panel::separator();
    panel::strong_label("Hearing", kHearingHelp);
    sliders(kHearing, params);

    // Section contents are drawn only when panel::section returns true. While it is collapsed, the
    // freeze controls and calibration sliders are not drawn at all.
    if (panel::section("Calibration", kCalibrationHelp)) {
        chroma2_calibration_section(*this);
    }

    panel::separator();
    panel::strong_label("Percept Layers", kPerceptLayersHelp);
    // Focus is stored on the scene rather than in params, and it is replaced only when the combo
    // returns a pick.
    if (auto focus = layer_focus_options(percept_focus)) {
        percept_focus = *focus;
    }
    sliders(kLayersBeforeCurrent, params);
    if (panel::section("Melodic current tuning")) {
        melodic_current_tuning_section(params);
    }
    sliders(kLayersBeforeBlooms, params);
    if (panel::section("Onset bloom tuning")) {
        onset_bloom_tuning_section(params);
    }
    sliders(kLayersAfterBlooms, params);
    if (panel::section("Percept calibration")) {
        percept_calibration_section(params);
    }
    // Unlike the tuning sections, the diagnostics section takes the whole scene rather than only
    // params.
    if (panel::section("Percept diagnostics", kPerceptDiagnosticsHelp)) {
        percept_diagnostics_section(*this);
    }
}

}  // namespace corvanite
