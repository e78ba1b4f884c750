#pragma once
// The two read-only diagnostics grids of the Chroma 2 settings panel: the hearing calibration
// grid at the end of "Calibration" and the percept diagnostics grid of "Percept diagnostics".
// Each is drawn from a copy of the scene's `percept_diagnostics` taken when it is drawn (only
// while its section is open), so it shows the last update before this GUI pass.

#include <array>

#include "scene/chroma_disk2/chroma2_diagnostics.hpp"
#include "scene/panel_widgets.hpp"

namespace corvanite {

class Chroma2Scene;

inline constexpr const char* kHearingCalibrationGridId = "chroma2_calibration_grid";
inline constexpr const char* kPerceptDiagnosticsGridId = "chroma2_percept_diagnostics_grid";

// The rows as label and value text, in the grids' order.
std::array<panel::GridRow, 14> hearing_calibration_rows(const PerceptDiagnostics& diagnostics);
std::array<panel::GridRow, 26> percept_diagnostics_rows(const PerceptDiagnostics& diagnostics);

void hearing_calibration_grid(const PerceptDiagnostics& diagnostics);
void percept_diagnostics_grid(const PerceptDiagnostics& diagnostics);
// The content of "Percept diagnostics": copies the scene's diagnostics and draws the grid.
void percept_diagnostics_section(const Chroma2Scene& scene);

}  // namespace corvanite
