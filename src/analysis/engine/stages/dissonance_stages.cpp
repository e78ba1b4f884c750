#include "analysis/engine/stages/dissonance_stages.hpp"

#include "analysis/engine/engine.hpp"

namespace corvanite {

void build_dissonance_stages(AnalysisEngine&) {}

void run_dissonance(AnalysisEngine&, HopInputs&) {}

}  // namespace corvanite
