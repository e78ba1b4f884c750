#pragma once
// The three tuning sections of the Chroma 2 settings panel, drawn inside their collapsing
// headers: "Melodic current tuning" (four sub-sections and the appearance reset), "Onset bloom
// tuning" and "Percept calibration". Each writes the scene's params in place through the
// widgets' returned values; none keeps state.

#include <span>

#include "scene/chroma_disk2/chroma2_controls.hpp"
#include "scene/panel_widgets.hpp"

namespace corvanite {

// The slider tables: "Detection & selection", "Shape", "Motion", "Color & material",
// "Onset bloom tuning" and "Percept calibration".
std::span<const panel::FieldSlider<Chroma2Params>> current_detection_sliders();
std::span<const panel::FieldSlider<MelodicCurrentAppearance>> current_shape_sliders();
std::span<const panel::FieldSlider<MelodicCurrentAppearance>> current_motion_sliders();
std::span<const panel::FieldSlider<MelodicCurrentAppearance>> current_color_sliders();
std::span<const panel::FieldSlider<Chroma2Params>> onset_bloom_tuning_sliders();
std::span<const panel::FieldSlider<Chroma2Params>> percept_calibration_sliders();

void current_detection_controls(Chroma2Params& params);
void current_shape_controls(MelodicCurrentAppearance& appearance);
void current_motion_controls(MelodicCurrentAppearance& appearance);
void current_color_controls(MelodicCurrentAppearance& appearance);

// What "Reset appearance to defaults" does: every appearance value back to its default, the
// detection values untouched.
void reset_melodic_current_appearance(Chroma2Params& params);

void melodic_current_tuning_section(Chroma2Params& params);
void onset_bloom_tuning_section(Chroma2Params& params);
void percept_calibration_section(Chroma2Params& params);

}  // namespace corvanite
