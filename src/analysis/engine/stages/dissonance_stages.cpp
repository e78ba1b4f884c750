#include "analysis/engine/stages/dissonance_stages.hpp"

#include "analysis/engine/engine.hpp"

namespace corvanite {

void build_dissonance_stages(AnalysisEngine&) {}

void run_dissonance(AnalysisEngine& engine, HopInputs& inputs) {
    if (!inputs.stft_8192.has_value() || !engine.loudness.model.has_value() || !engine.wants.dissonance_wanted) {
        return;
    }
    const StftFrame& spectrum = *inputs.stft_8192;
    const auto& ears = engine.loudness.model->main_states;
    auto& scratch = engine.dissonance.scratch;
    DissonanceRecord record;
    record.left = sensory_dissonance(engine.stft.peaks[0], ears[0].audibility, engine.sample_rate, scratch);
    record.right = sensory_dissonance(engine.stft.peaks[1], ears[1].audibility, engine.sample_rate, scratch);
    record.stamp =
        WindowStamp::ending_at(spectrum.sample_index, spectrum.size, spectrum.hop_size, spectrum.sample_rate_hz);
    engine.frame.dissonance = std::move(record);
    inputs.updated = true;
}

}  // namespace corvanite
