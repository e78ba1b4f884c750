/*
 * Builds and runs the broadcast-loudness stage. Construction creates the state and activates the
 * sample buffer. Each hop feeds the buffered samples in and empties the buffer, and only when
 * wanted publishes the momentary and short-term levels.
 */
#include "analysis/engine/stages/broadcast_loudness_stages.hpp"


namespace corvanite {

void build_broadcast_loudness_stages(BroadcastLoudnessStageState& state, const StageSetup& setup,
                                     StereoSampleBuffer& input) {
    if (!setup.stage_flags.broadcast_loudness_enabled) {
        return;
    }
    state.state.emplace(setup.sample_rate);
    input.active = true;
}

void run_broadcast_loudness(BroadcastLoudnessStageState& broadcast_loudness, HopInputs& inputs,
                            const StageContext& context, StereoSampleBuffer& broadcast_loudness_input,
                            AnalysisFrame& frame) {
    StereoSampleBuffer& input = broadcast_loudness_input;
    if (!broadcast_loudness.state) {
        // Without a state, the buffer is emptied anyway and nothing is published.
        input.clear();
        return;
    }
    BroadcastLoudnessState& state = *broadcast_loudness.state;
    state.consume(input.left, input.right);
    input.clear();
    // The state consumes samples every hop even when the product is unwanted, so its measurement
    // stays continuous.
    if (!context.wants().broadcast_loudness_wanted) {
        return;
    }
    // The stamp spans the momentary window, momentary_blocks x block_length samples, ending at the
    // engine's sample count.
    const std::uint64_t window_length = state.momentary_blocks * state.block_length;
    frame.broadcast_loudness = BroadcastLoudnessRecord{
        state.momentary_lufs(), state.short_term_lufs(),
        WindowStamp::ending_at(context.sample_count, window_length, context.hop_size, context.sample_rate)};
    inputs.updated = true;
}

}  // namespace corvanite
