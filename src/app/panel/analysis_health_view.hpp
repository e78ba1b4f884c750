#pragma once
// The "Analysis Details" section: the age of the last published snapshot, the counters
// grid (rate and total of publications, lost samples and emitted frames) and the
// per-stage timing grid, all monospace. It formats the snapshot the redraw computed and
// computes nothing itself.

#include "app/runtime_diagnostics.hpp"
#include "graphics/gui/gui_fonts.hpp"

namespace corvanite::app {

void analysis_health_view(const AnalysisHealthSnapshot& health, const GuiFonts& fonts);

}  // namespace corvanite::app
