#include "analysis/engine/stages/roughness_stages.hpp"

#include "analysis/engine/engine.hpp"

namespace corvanite {

void build_roughness_stages(AnalysisEngine&) {}

void run_roughness(AnalysisEngine& engine, HopInputs&) { engine.roughness_input.clear(); }

}  // namespace corvanite
