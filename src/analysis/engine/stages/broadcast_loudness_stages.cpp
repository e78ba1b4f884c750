#include "analysis/engine/stages/broadcast_loudness_stages.hpp"

#include "analysis/engine/engine.hpp"

namespace corvanite {

void build_broadcast_loudness_stages(AnalysisEngine&) {}

void run_broadcast_loudness(AnalysisEngine& engine, HopInputs&) {
    engine.broadcast_loudness_input.clear();
}

}  // namespace corvanite
