/*
 * Sets up the two ears' tonality analysers and turns their frames into at most one published
 * record per hop. `build_tonality_stages` creates the analysers only when the stage is enabled and
 * the input rate is supported. `run_tonality` drives both analysers inline when no lanes exist,
 * and `post_tonality_hop` instead moves a hop's samples into the lanes' ring.
 * `publish_tonality_pair` queues each ear's frames, pairs them by frame index, and publishes the
 * newest pair with a stamp that places its window on the engine's sample axis.
 */
#include "analysis/engine/stages/tonality_stages.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/tonality/frontend/band_scale.hpp"
#include "analysis/tonality/resample/supports_input_rate.hpp"
#include "core/numeric.hpp"

namespace corvanite {

namespace {

// Frames waiting for their partner from the other ear; steady operation keeps a handful.
constexpr std::size_t kPendingReserve = 64;

// Appends the new frames to the ear's queue and empties `made`, keeping its storage for the next
// hop.
void drain_frames(std::vector<tonality::TonalityFrame>& made, std::vector<tonality::TonalityFrame>& pending) {
    pending.insert(pending.end(), made.begin(), made.end());
    made.clear();
}

// Narrows the frame's double values to float and shares a copy of the per-band tonality.
TonalityEarSummary summarise(const tonality::TonalityFrame& frame) {
    TonalityEarSummary summary;
    summary.specific_tonality = share_copy(frame.specific_tonality.data(), frame.specific_tonality.size());
    summary.tonality = static_cast<float>(frame.tonality);
    summary.mean_tonality = static_cast<float>(frame.mean_tonality);
    summary.ewma_tonality = static_cast<float>(frame.ewma_tonality);
    summary.dominant_frequency_hz = static_cast<float>(frame.dominant_frequency_hz);
    return summary;
}

}  // namespace

double tonality_pascal_scale(float full_scale_sine_spl) {
    // For example, 94 dB gives 10^4.7 ≈ 50118.7, times 2.8284e-5 ≈ 1.4176.
    return std::pow(10.0, static_cast<double>(full_scale_sine_spl) / 20.0) * 2.8284271247461906e-5;
}

std::vector<float> tonality_band_centres_hz() {
    std::vector<float> centres(tonality::kBandCount);
    for (std::size_t k = 0; k < centres.size(); ++k) {
        centres[k] = static_cast<float>(tonality::band_centre_hz(tonality::band_rate_bark(k)));
    }
    return centres;
}

std::uint64_t tonality_window_length(float sample_rate_hz) {
    // For example, 48000 Hz gives 8192 samples, and 44100 Hz gives 7526.4, which rounds to 7526.
    return round_to<std::uint64_t>(static_cast<double>(sample_rate_hz) * 0.17066666666666666);
}

WindowStamp tonality_stamp(std::uint64_t frame_index, std::uint64_t sample_index, std::uint64_t sample_offset,
                           std::uint64_t hop_size, float sample_rate_hz) {
    const double rate = static_cast<double>(sample_rate_hz);
    WindowStamp stamp;
    stamp.sample_index = sample_index;
    stamp.window_length = tonality_window_length(sample_rate_hz);
    // Frame positions are 256 samples apart at 48 kHz, scaled to the actual rate. For example,
    // frame 100 at 48 kHz with offset 0 sits at 25600, and 25600 − 4096 = 21504.
    const auto frame_position =
        round_to<std::int64_t>(static_cast<double>(frame_index) * 256.0 / 48000.0 * rate);
    stamp.centre_index = static_cast<std::int64_t>(sample_offset) + frame_position -
                         static_cast<std::int64_t>(stamp.window_length / 2);
    const auto end = static_cast<std::int64_t>(sample_index);
    // Clamped to 0 when the stamped position lies at or past `sample_index`.
    stamp.centre_offset = end > stamp.centre_index ? static_cast<std::uint64_t>(end - stamp.centre_index) : 0;
    stamp.hop_size = hop_size;
    stamp.sample_rate_hz = sample_rate_hz;
    // 0.0001220703125 is 1/8192. For example, frame 16 gives 4096/8192 = 0.5, and the ratio
    // reaches 1 from frame 32 on.
    stamp.fill_ratio = std::min(static_cast<float>(frame_index * 256) * 0.0001220703125f, 1.0f);
    return stamp;
}

void build_tonality_stages(TonalityStageState& state, const StageSetup& setup, StereoSampleBuffer& input) {
    // Band centres are filled even when the stage stays off below.
    state.band_centres = share_copy(tonality_band_centres_hz());

    if (!setup.stage_flags.tonality_enabled ||
        !tonality::supports_input_rate(static_cast<double>(setup.sample_rate))) {
        return;
    }
    const auto sound_field = static_cast<std::uint8_t>(setup.sound_field);
    const double pascal_scale = tonality_pascal_scale(setup.calibration.full_scale_sine_spl);
    TonalityBlock block{tonality::TonalityAnalyzer::create(sound_field, pascal_scale, setup.sample_rate),
                        tonality::TonalityAnalyzer::create(sound_field, pascal_scale, setup.sample_rate),
                        {},
                        {}};
    block.left_pending.reserve(kPendingReserve);
    block.right_pending.reserve(kPendingReserve);
    state.block.emplace(std::move(block));
    // The input buffer is marked active only when both analysers exist.
    input.active = true;
}

void run_tonality(TonalityStageState& tonality, HopInputs& inputs, const StageContext& context,
                  StereoSampleBuffer& tonality_input, AnalysisFrame& frame) {
    // With lanes, hops go through `post_tonality_hop` instead, and nothing runs here.
    if (tonality.lanes) {
        return;
    }
    if (!tonality.block) {
        // Without analysers, any samples gathered for the hop are discarded.
        tonality_input.clear();
        return;
    }
    TonalityBlock& block = *tonality.block;
    StereoSampleBuffer& input = tonality_input;
    run_ear_pair(
        context.ear_split, [&block, &input] { block.left.process(input.left); },
        [&block, &input] { block.right.process(input.right); });
    // Cleared only after both ears have read their samples.
    input.clear();
    if (publish_tonality_pair(tonality, context, frame, block.left.frames, block.right.frames, context.sample_count,
                              context.tonality_sample_offset)) {
        inputs.updated = true;
    }
}

bool publish_tonality_pair(TonalityStageState& tonality, const StageContext& context, AnalysisFrame& frame,
                           std::vector<tonality::TonalityFrame>& left_made,
                           std::vector<tonality::TonalityFrame>& right_made, std::uint64_t sample_count,
                           std::uint64_t sample_offset) {
    TonalityBlock& block = *tonality.block;
    drain_frames(left_made, block.left_pending);
    drain_frames(right_made, block.right_pending);
    // If either queue is empty, nothing can pair, and the frames stay queued for a later hop.
    if (block.left_pending.empty() || block.right_pending.empty()) {
        return false;
    }

    // Pair by frame index; a frame without a partner yet waits in its queue.
    std::size_t l = 0;
    std::size_t r = 0;
    std::optional<std::pair<std::size_t, std::size_t>> newest;
    // Frame indices ascend in each queue. For example, left [5, 6, 7] and right [6, 7] pair (6, 6)
    // and then (7, 7), while 5 is passed over. With left [7, 8] and right [6], the 6 is passed
    // over and 7 and 8 remain.
    while (l < block.left_pending.size() && r < block.right_pending.size()) {
        const std::uint64_t left_index = block.left_pending[l].frame_index;
        const std::uint64_t right_index = block.right_pending[r].frame_index;
        if (left_index == right_index) {
            newest = std::pair{l, r};
            ++l;
            ++r;
        } else if (left_index < right_index) {
            ++l;
        } else {
            ++r;
        }
    }

    bool wrote = false;
    // Only the newest pair is published; older pairs are dropped. The queues are still trimmed
    // below even when the stage is not wanted.
    if (newest && context.wants().tonality_wanted) {
        const tonality::TonalityFrame& left = block.left_pending[newest->first];
        const tonality::TonalityFrame& right = block.right_pending[newest->second];
        TonalityHmsRecord record;
        record.left = summarise(left);
        record.right = summarise(right);
        record.band_centres_hz = tonality.band_centres;
        record.stamp =
            tonality_stamp(left.frame_index, sample_count, sample_offset, context.hop_size, context.sample_rate);
        frame.tonality_hms = std::move(record);
        wrote = true;
    }
    // Everything before the stop positions goes, both matched frames and frames the other ear has
    // already passed; frames beyond the other queue's end stay.
    block.left_pending.erase(block.left_pending.begin(), block.left_pending.begin() + static_cast<std::ptrdiff_t>(l));
    block.right_pending.erase(block.right_pending.begin(),
                              block.right_pending.begin() + static_cast<std::ptrdiff_t>(r));
    return wrote;
}

void post_tonality_hop(TonalityStageState& tonality, StereoSampleBuffer& tonality_input, const StageContext& context) {
    TonalityLanes& lanes = *tonality.lanes;
    TonalityHopSlot& slot = lanes.back();
    // The swap gives the input buffer the slot's emptied lists, so neither side allocates in
    // steady operation.
    slot.samples[0].swap(tonality_input.left);
    slot.samples[1].swap(tonality_input.right);
    slot.sample_count = context.sample_count;
    slot.sample_offset = context.tonality_sample_offset;
    lanes.post();
}

}  // namespace corvanite
