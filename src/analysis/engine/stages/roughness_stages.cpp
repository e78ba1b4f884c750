/*
 * Feeds each ear's roughness analyser the samples gathered for the hop, and evaluates both
 * analysers every fourth hop. `build_roughness_stages` creates the pair only when the stage is
 * enabled and its gate has passed. It makes the right analyser as a twin of the left and marks the
 * sample buffer active. `run_roughness` pushes and then clears the buffer on every hop. After
 * enough hops it computes both ears, keeps their totals for the annoyance stage, and publishes a
 * record only when roughness is wanted.
 */
#include "analysis/engine/stages/roughness_stages.hpp"

#include <cmath>
#include <span>
#include <utility>

#include "analysis/ear_split/ear_split_worker.hpp"
#include "core/contract.hpp"
#include "core/numeric.hpp"

namespace corvanite {
namespace {

constexpr std::uint64_t kEvaluationEveryHops = 4;
constexpr float kRoughnessWindowS = 0.2f;

}  // namespace

// The evaluation window in samples: floor(0.2 × rate), so 48000 Hz gives 9600.
std::uint64_t roughness_window_length(float sample_rate_hz) {
    return saturating_cast<std::uint64_t>(std::floor(kRoughnessWindowS * sample_rate_hz));
}

void build_roughness_stages(RoughnessStageState& state, const StageSetup& setup, StereoSampleBuffer& input) {
    if (!setup.stage_flags.roughness_enabled || !setup.roughness_gate_passed) {
        return;
    }
    const float full_scale = setup.calibration.full_scale_sine_spl;
    RoughnessAnalyzer left(setup.sample_rate, full_scale);
    RoughnessAnalyzer right = left.twin();
    state.analysers.emplace(RoughnessPair{std::move(left), std::move(right)});
    input.active = true;
}

void run_roughness(RoughnessStageState& roughness, HopInputs& inputs, const StageContext& context,
                   StereoSampleBuffer& roughness_input, AnalysisFrame& frame) {
    RoughnessStageState& state = roughness;
    if (!state.analysers.has_value()) {
        // The buffer is cleared even without analysers, so no hop's samples are carried into the
        // next.
        roughness_input.clear();
        return;
    }
    RoughnessPair& pair = *state.analysers;
    EarSplitWorker* worker = context.ear_split;
    const std::span<const float> left_samples = roughness_input.left;
    const std::span<const float> right_samples = roughness_input.right;
    run_ear_pair(
        worker, [&] { pair.left.push(left_samples); }, [&] { pair.right.push(right_samples); });
    roughness_input.clear();

    state.roughness_hops += 1;
    const bool consumed = context.stage_flags().annoyance_enabled || context.wants().roughness_wanted;
    // The counter keeps rising while nothing consumes the result or the left ring is not yet full.
    // Evaluation then happens on the first hop at which all three conditions hold, and the count
    // restarts from 0.
    if (state.roughness_hops < kEvaluationEveryHops || !consumed || pair.left.filled() != pair.left.ring_len()) {
        return;
    }
    state.roughness_hops = 0;
    std::optional<RoughnessResult> left;
    std::optional<RoughnessResult> right;
    run_ear_pair(
        worker, [&] { left = pair.left.compute(); }, [&] { right = pair.right.compute(); });
    if (!left.has_value() || !right.has_value()) {
        contract_stop("roughness evaluation delivered no result for an ear");
    }
    // The totals are stored before the wanted check, because annoyance reads them even when no
    // roughness record is published.
    state.roughness_totals[0] = left->total;
    state.roughness_totals[1] = right->total;
    if (!context.wants().roughness_wanted) {
        return;
    }
    const std::uint64_t window_length = roughness_window_length(context.sample_rate);
    // The left analyser's band positions and envelope rate serve both ears, since the right
    // analyser was made as its twin.
    frame.roughness = RoughnessRecord{
        pair.left.band_z(),
        std::move(*left),
        std::move(*right),
        WindowStamp::ending_at(context.sample_count, window_length, context.hop_size, context.sample_rate),
        pair.left.envelope_rate_hz(),
    };
    inputs.updated = true;
}

}  // namespace corvanite
