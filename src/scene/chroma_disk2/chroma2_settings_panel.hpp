#pragma once
// The Chroma 2 settings panel: every control of the scene as a labelled widget with its help
// text, the freeze controls of its frame clock, the tuning sections and the two diagnostics
// grids. Drawn by `Chroma2Scene::settings_ui` into the control panel's current window, on the
// main thread, in every GUI frame while Chroma 2 is the active scene.
//
// The panel keeps no state: widgets write the scene's fields straight away (through their
// returned values), the next update uses them and the debounced save picks them up. Section
// open states are the toolkit's, keyed by title within the current ID scope.

#include <array>
#include <optional>
#include <span>
#include <string>

#include "scene/chroma_disk2/chroma2_controls.hpp"
#include "scene/panel_widgets.hpp"

namespace corvanite {

class Chroma2Scene;

// The panel's slider tables in layout order (Performance, Geometry, Surface, Hearing, the
// calibration sliders, then the percept-layer sliders in their three runs).
std::span<const panel::FieldSlider<Chroma2Params>> chroma2_performance_sliders();
std::span<const panel::FieldSlider<Chroma2Params>> chroma2_geometry_sliders();
std::span<const panel::FieldSlider<Chroma2Params>> chroma2_surface_sliders();
std::span<const panel::FieldSlider<Chroma2Params>> chroma2_hearing_sliders();
std::span<const panel::FieldSlider<Chroma2Params>> chroma2_calibration_sliders();
std::span<const panel::FieldSlider<Chroma2Params>> chroma2_layer_sliders_before_current();
std::span<const panel::FieldSlider<Chroma2Params>> chroma2_layer_sliders_before_blooms();
std::span<const panel::FieldSlider<Chroma2Params>> chroma2_layer_sliders_after_blooms();

// The combo rows, indexed by the enum's value.
inline constexpr auto kStereoFoldRows = std::to_array<const char*>(
    {"Quadratic mean (default)", "Better ear (max) — diagnostic", "Mean — diagnostic"});
static_assert(kStereoFoldRows.size() == static_cast<std::size_t>(StereoFold::Count));
inline constexpr auto kLayerFocusRows = std::to_array<const char*>(
    {"All layers", "No percept layers", "Root Core only", "Interval Braces only", "Melodic Current only",
     "Onset Blooms only", "Noise Air only", "Pulse Breathing only", "Roughness Tremor only",
     "Sharpness Temperature only", "Pitch Rays only"});
static_assert(kLayerFocusRows.size() == static_cast<std::size_t>(PerceptFocus::Count));

// The "Stereo fold" and "Layer focus" combo boxes; each returns the row the user picked.
std::optional<StereoFold> stereo_fold_options(StereoFold current);
std::optional<PerceptFocus> layer_focus_options(PerceptFocus current);

// "80% per axis  •  64% of native pixels" for 0.8 (percentages computed in f32).
FrameText<> render_resolution_readout(float render_scale);

// The freeze controls as the panel leaves them after a frame.
struct FreezeControls {
    bool freeze_analysis = false;
    bool recapture_pending = false;
};
// What the freeze checkbox and the recapture button did to the controls: a click on
// "Recapture now" (only shown while frozen) sets the pending recapture; while not frozen a
// pending recapture is dropped.
FreezeControls apply_freeze_controls(FreezeControls controls, std::optional<bool> freeze_clicked,
                                     bool recapture_clicked);

// The content of the "Calibration" section: freeze controls, "Stereo fold", the calibration
// sliders and the hearing calibration grid.
void chroma2_calibration_section(Chroma2Scene& scene);

}  // namespace corvanite
