#include "analysis/engine/stages/broadcast_loudness_stages.hpp"

#include "analysis/engine/engine.hpp"

namespace corvanite {

void build_broadcast_loudness_stages(AnalysisEngine& engine) {
    if (!engine.stage_flags.broadcast_loudness_enabled) {
        return;
    }
    engine.broadcast_loudness.state.emplace(engine.sample_rate);
    engine.broadcast_loudness_input.active = true;
}

void run_broadcast_loudness(AnalysisEngine& engine, HopInputs& inputs) {
    StereoSampleBuffer& input = engine.broadcast_loudness_input;
    if (!engine.broadcast_loudness.state) {
        input.clear();
        return;
    }
    BroadcastLoudnessState& state = *engine.broadcast_loudness.state;
    state.consume(input.left, input.right);
    input.clear();
    if (!engine.wants.broadcast_loudness_wanted) {
        return;
    }
    const std::uint64_t window_length = state.momentary_blocks * state.block_length;
    engine.frame.broadcast_loudness = BroadcastLoudnessRecord{
        state.momentary_lufs(), state.short_term_lufs(),
        WindowStamp::ending_at(engine.sample_count, window_length, engine.hop_size, engine.sample_rate)};
    inputs.updated = true;
}

}  // namespace corvanite
