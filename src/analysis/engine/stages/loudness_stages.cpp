#include "analysis/engine/stages/loudness_stages.hpp"

#include "analysis/engine/engine.hpp"

namespace corvanite {

void build_loudness_stages(AnalysisEngine& engine) {
    auto& state = engine.loudness;
    if (engine.stft_2048) {
        float energy = 0.0f;
        for (float w : engine.stft_2048->window()) {
            energy += w * w;
        }
        state.short_window_energy = energy;
    }
    for (int ear = 0; ear < 2; ++ear) {
        state.short_power[ear].assign(1024, 0.0f);
    }
}

void push_loudness_sample(LoudnessStageState&, float, float) {}
void end_loudness_hop(LoudnessStageState&) {}

void run_short_power(AnalysisEngine&, HopInputs&) {}
void run_excitation(AnalysisEngine&, HopInputs&) {}
void run_loudness(AnalysisEngine&, HopInputs&) {}

}  // namespace corvanite
