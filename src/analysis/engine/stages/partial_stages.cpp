#include "analysis/engine/stages/partial_stages.hpp"

#include "analysis/engine/engine.hpp"

namespace corvanite {

void build_partial_stages(AnalysisEngine&) {}

void run_partial_tracks(AnalysisEngine&, HopInputs&) {}
void run_vibrato(AnalysisEngine&, HopInputs&) {}

}  // namespace corvanite
