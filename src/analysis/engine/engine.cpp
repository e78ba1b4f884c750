/*
 * Turns stereo sample blocks into per-hop analysis frames. Each sample is scaled, bounded and fed
 * to the transforms and stage inputs; every hop_size samples, run_hop reads the views, runs the
 * enabled stages in ascending id over the one shared frame, and emit_hop hands out a copy. In the
 * plain form, copies go into the returned ProcessOutput. After overlap_tonality, which must be
 * called before the first sample, tonality runs on lanes, and frames tagged with their sample
 * count wait in overlapped_frames_ until the overlapped calls return them. A false running check
 * ends the call on the stop path.
 */
#include "analysis/engine/engine.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "analysis/engine/engine_stages.hpp"
#include "analysis/engine/stages/stage_context.hpp"
#include "core/contract.hpp"

namespace corvanite {
namespace {

// The worker's flag, read with an atomic load at every question.
struct FlagCheck {
    // A borrowed pointer; the flag must outlive the call it is passed to.
    const std::atomic<bool>* flag;
    bool operator()() const { return flag->load(); }
};

// The offline form never stops.
struct NoCheck {
    bool operator()() const { return true; }
};

// Splits the elapsed time into whole seconds and the sub-second remainder, then recombines them as
// nanoseconds, so 1.5 s gives 1'500'000'000.
std::uint64_t elapsed_ns(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto sub = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
    return static_cast<std::uint64_t>(secs.count()) * 1'000'000'000ull + static_cast<std::uint64_t>(sub.count());
}

}  // namespace

StageSetup AnalysisEngine::checked_setup(float rate, std::uint64_t hop, std::span<const AnalysisRequest> requests,
                                         const AnalysisConfig& config) {
    // isfinite rejects NaN and infinities; the negated compare rejects zero and negative rates.
    if (!std::isfinite(rate) || !(rate > 0.0f)) {
        contract_stop("analysis sample rate must be finite and positive");
    }
    if (hop == 0) {
        contract_stop("analysis hop size must be positive");
    }
    // A returned message means the calibration is invalid, and it becomes the ContractStop text.
    if (auto problem = config.calibration.validate()) {
        throw ContractStop("invalid psychoacoustic calibration: " + std::string(*problem));
    }
    return StageSetup::derive(rate, hop, requests, config);
}

AnalysisEngine::AnalysisEngine(float rate, std::uint64_t hop, std::vector<AnalysisRequest> requests,
                               const AnalysisConfig& config, std::shared_ptr<StageStats> stats)
    : setup_(checked_setup(rate, hop, requests, config)), stage_stats_(std::move(stats)) {
    if (!stage_stats_) {
        stage_stats_ = std::make_shared<StageStats>();
    }
    // Enabled stages are collected in ascending id, which puts every prerequisite before the stage
    // that needs it.
    for (std::size_t i = 0; i < kAnalysisStageCount; ++i) {
        if (setup_.enabled[i]) {
            run_order_.push_back(static_cast<AnalysisStage>(i));
        }
    }
    stages_ = std::make_unique<EngineStages>();
    build_engine_stages(*stages_, setup_);
    // The countdown starts at the hop size, so with hop 512 the first hop runs after the 512th
    // sample, when sample_count_ is 512.
    samples_until_hop_ = hop;
    frame_ = AnalysisFrame::create(rate);
}

AnalysisEngine::~AnalysisEngine() = default;

float AnalysisEngine::bound_input_sample(float sample) {
    ++bounded_input_samples_;
    // Infinities and NaN become 0, while a finite value past the bound becomes the bound with its
    // sign kept; every replaced sample is counted.
    return std::isfinite(sample) ? std::copysign(kEngineInputBound, sample) : 0.0f;
}

void AnalysisEngine::push_sample(float left, float right) {
    // Each STFT exists only when the setup built it, but the constant-Q input is always pushed.
    if (stages_->stft_8192) {
        stages_->stft_8192->push(left, right);
    }
    if (stages_->stft_2048) {
        stages_->stft_2048->push(left, right);
    }
    push_cqt_sample(stages_->cqt, left, right);
}

std::optional<QdftReadout> AnalysisEngine::read_qdft_views(std::uint64_t sample_index, float sample_rate_hz,
                                                           std::uint64_t hop) {
    return read_cqt_views(stages_->cqt, sample_index, sample_rate_hz, hop);
}

std::optional<std::uint64_t> AnalysisEngine::cqt_latency() const { return stages_->cqt.qdft_latency; }

void AnalysisEngine::restart_cqt() { restart_cqt_stages(stages_->cqt); }

ProcessOutput AnalysisEngine::process(std::span<const float> left, std::span<const float> right, float gain,
                                      const std::atomic<bool>& running) {
    contract(!overlapped_, "an overlapped engine takes samples only through the overlapped form");
    return run(left, right, gain, FlagCheck{&running});
}

ProcessOutput AnalysisEngine::process_offline(std::span<const float> left, std::span<const float> right,
                                              float gain) {
    contract(!overlapped_, "an overlapped engine takes samples only through the overlapped form");
    return run(left, right, gain, NoCheck{});
}

ProcessOutput AnalysisEngine::process_with(std::span<const float> left, std::span<const float> right, float gain,
                                           RunningCheck running) {
    contract(!overlapped_, "an overlapped engine takes samples only through the overlapped form");
    return run(left, right, gain, running);
}

template <typename Check>
ProcessOutput AnalysisEngine::run(std::span<const float> left, std::span<const float> right, float gain,
                                  const Check& running) {
    ProcessOutput output;
    // The extra samples of a longer channel are ignored.
    const std::size_t n = std::min(left.size(), right.size());
    const bool mono_source = setup_.presentation == Presentation::MonoSource;
    for (std::size_t k = 0; k < n; ++k) {
        // The check runs before each sample, so a stop leaves the rest of the block unread.
        if (!running()) {
            take_stop_path(output);
            return output;
        }
        float l = left[k] * gain;
        float r = right[k] * gain;
        // One compare per sample in the common case; see bound_input_sample.
        if (!(std::fabs(l) <= kEngineInputBound)) {
            l = bound_input_sample(l);
        }
        if (!(std::fabs(r) <= kEngineInputBound)) {
            r = bound_input_sample(r);
        }
        ++sample_count_;
        push_sample(l, r);
        push_loudness_sample(stages_->loudness, l, r);
        if (stages_->broadcast_loudness_input.active) {
            stages_->broadcast_loudness_input.push(l, r);
        }
        if (stages_->roughness_input.active) {
            // For a mono source, the right channel is fed as zeros to these two inputs only.
            stages_->roughness_input.push(l, mono_source ? 0.0f : r);
        }
        if (stages_->tonality_input.active) {
            stages_->tonality_input.push(l, mono_source ? 0.0f : r);
        }
        // Only every hop_size-th sample falls through to run a hop.
        if (--samples_until_hop_ != 0) {
            continue;
        }
        samples_until_hop_ = setup_.hop_size;
        if (!run_hop(output, running)) {
            take_stop_path(output);
            return output;
        }
    }
    return output;
}

template <typename Check>
bool AnalysisEngine::run_hop(ProcessOutput& output, const Check& running) {
    // Closes the loudness hop before the stop check, so loudness has ended this hop even when the
    // call stops here.
    end_loudness_hop(stages_->loudness);
    if (!running()) {
        return false;
    }
    HopInputs inputs;
    if (stages_->stft_8192) {
        inputs.stft_8192 = stages_->stft_8192->compute(sample_count_, setup_.sample_rate);
    }
    if (stages_->stft_2048) {
        inputs.stft_2048 = stages_->stft_2048->compute(sample_count_, setup_.sample_rate);
    }
    const CqtStageState& cqt = stages_->cqt;
    // Views are read during warm-up only when asked for and when a transform exists; otherwise
    // they are read once the latency is known and reached, so latency 4000 at hop 512 skips the
    // hops through 3584 and first reads at 4096.
    if ((setup_.emit_cqt_during_warmup && cqt.qdft) || (cqt.qdft_latency && sample_count_ >= *cqt.qdft_latency)) {
        inputs.cqt = read_qdft_views(sample_count_, setup_.sample_rate, setup_.hop_size);
    }
    inputs.updated = false;
    // With no view and no stage fed directly from samples, the hop does nothing, and no frame is
    // emitted.
    if (!inputs.stft_8192 && !inputs.stft_2048 && !inputs.cqt && !setup_.stage_flags.broadcast_loudness_enabled &&
        !setup_.stage_flags.roughness_enabled && !setup_.stage_flags.tonality_enabled) {
        return true;
    }
    if (stages_->tonality.lanes) {
        // A full ring blocks on its oldest slot before a new hop is posted.
        if (stages_->tonality.lanes->in_ring() == kTonalityRingSlots) {
            take_finished_slots(true);
        }
        post_tonality_hop(stages_->tonality, stages_->tonality_input, stage_context());
    }
    const StageContext context = stage_context();
    for (AnalysisStage stage : run_order_) {
        if (!running()) {
            return false;
        }
        const auto start = std::chrono::steady_clock::now();
        run_engine_stage(*stages_, stage, inputs, context, frame_);
        stage_stats_->record_run(stage, elapsed_ns(start));
    }
    if (inputs.stft_8192) {
        keep_previous_spectrum(stages_->stft, *inputs.stft_8192, setup_.wants.stft_views_wanted);
    }
    emit_hop(output, inputs.updated);
    return true;
}

StageContext AnalysisEngine::stage_context() {
    return engine_stage_context(setup_, *stages_, sample_count_, tonality_sample_offset_);
}

void AnalysisEngine::emit_hop(ProcessOutput& output, bool updated) {
    if (stages_->tonality.lanes) {
        // The slot posted at this hop is the newest one in the ring.
        TonalityHopSlot& slot = stages_->tonality.lanes->newest();
        // The frame is copied into the slot and its emission waits for the slot's tonality work;
        // already finished slots are taken without waiting.
        slot.frame = frame_;
        slot.updated = updated;
        take_finished_slots(false);
        return;
    }
    // Without tonality lanes, a hop that no stage updated yields no frame.
    if (!updated) {
        return;
    }
    stage_stats_->record_frame();
    if (overlapped_) {
        // Overlapped frames carry the sample count at which they were made.
        overlapped_frames_.push_back(HopFrame{sample_count_, frame_});
    } else {
        output.frames.push_back(frame_);
    }
}

void AnalysisEngine::take_finished_slots(bool wait) {
    TonalityLanes& lanes = *stages_->tonality.lanes;
    bool first = true;
    // Only the first slot may be waited for; later ones are taken only if already finished, so one
    // call blocks at most once.
    while (lanes.in_ring() > 0 && lanes.front_finished(wait && first)) {
        first = false;
        TonalityHopSlot& slot = lanes.front();
        for (const std::exception_ptr& failure : slot.failure) {
            // The first non-null failure in the slot is rethrown before anything is published, and
            // the slot stays in the ring.
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
        const bool paired =
            publish_tonality_pair(stages_->tonality, stage_context(), frame_, slot.made[0], slot.made[1],
                                  slot.sample_count, slot.sample_offset);
        // A slot becomes a frame if its hop was updated or the tonality pair was published; its
        // tonality record is taken from the shared frame.
        if (slot.updated || paired) {
            slot.frame.tonality_hms = frame_.tonality_hms;
            stage_stats_->record_frame();
            overlapped_frames_.push_back(HopFrame{slot.sample_count, std::move(slot.frame)});
        }
        lanes.take_front();
    }
}

// Uses helper threads only when at least kHelperCpus usable processors are reported.
void AnalysisEngine::overlap_tonality() { overlap_tonality(usable_processors() >= kHelperCpus); }

void AnalysisEngine::overlap_tonality(bool helpers) {
    contract(sample_count_ == 0, "the overlapped form starts before the first sample");
    overlapped_ = true;
    TonalityStageState& tonality = stages_->tonality;
    if (!helpers) {
        // Both ears' halves of the other stages on the engine's thread (the same values).
        stages_->ear_split.reset();
    }
    // The offline form posts its pairs back to back: the ear-split threads poll between them.
    if (stages_->ear_split) {
        stages_->ear_split->poll_between_pairs();
    }
    // Lanes are created once, and only when the tonality stage has a block.
    if (tonality.block && !tonality.lanes) {
        tonality.lanes = std::make_unique<TonalityLanes>(tonality.block->left, tonality.block->right,
                                                         static_cast<std::size_t>(setup_.hop_size), helpers);
    }
}

std::vector<HopFrame> AnalysisEngine::process_offline_overlapped(std::span<const float> left,
                                                                 std::span<const float> right, float gain) {
    (void)run(left, right, gain, NoCheck{});
    return std::exchange(overlapped_frames_, {});
}

std::vector<HopFrame> AnalysisEngine::finish_offline_overlapped() {
    // Waits for each slot in turn until the ring is empty, so every posted hop is either emitted
    // or dropped before returning.
    while (stages_->tonality.lanes && stages_->tonality.lanes->in_ring() > 0) {
        take_finished_slots(true);
    }
    return std::exchange(overlapped_frames_, {});
}

void AnalysisEngine::take_stop_path(ProcessOutput& output) {
    // The discarded left tonality input still counts toward the tonality offset.
    tonality_sample_offset_ += stages_->tonality_input.left.size();
    // Partial-hop input is dropped from these three buffers, while the hop countdown keeps its
    // value.
    stages_->broadcast_loudness_input.clear();
    stages_->roughness_input.clear();
    stages_->tonality_input.clear();
    output.stopped = true;
}

}  // namespace corvanite
