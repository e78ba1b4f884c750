#include "analysis/engine/stages/tonality_stages.hpp"

#include "analysis/engine/engine.hpp"

namespace corvanite {

void build_tonality_stages(AnalysisEngine&) {}

void run_tonality(AnalysisEngine& engine, HopInputs&) { engine.tonality_input.clear(); }

}  // namespace corvanite
