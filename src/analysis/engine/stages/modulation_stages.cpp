#include "analysis/engine/stages/modulation_stages.hpp"

#include "analysis/engine/engine.hpp"

namespace corvanite {

void build_modulation_stages(AnalysisEngine&) {}

void run_modulation(AnalysisEngine&, HopInputs&) {}
void run_annoyance(AnalysisEngine&, HopInputs&) {}

}  // namespace corvanite
