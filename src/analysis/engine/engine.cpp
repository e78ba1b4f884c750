#include "analysis/engine/engine.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "analysis/roughness/rate_gate.hpp"
#include "core/contract.hpp"

namespace corvanite {
namespace {

constexpr std::uint64_t kLongStftSize = 8192;
constexpr std::uint64_t kShortStftSize = 2048;

// The worker's flag, read with an atomic load at every question.
struct FlagCheck {
    const std::atomic<bool>* flag;
    bool operator()() const { return flag->load(); }
};

// The offline form never stops.
struct NoCheck {
    bool operator()() const { return true; }
};

std::uint64_t elapsed_ns(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto sub = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
    return static_cast<std::uint64_t>(secs.count()) * 1'000'000'000ull + static_cast<std::uint64_t>(sub.count());
}

}  // namespace

AnalysisEngine::AnalysisEngine(float rate, std::uint64_t hop, std::vector<AnalysisRequest> requests,
                               const AnalysisConfig& config, std::shared_ptr<StageStats> stats)
    : sample_rate(rate),
      hop_size(hop),
      presentation(config.presentation),
      sound_field(config.sound_field),
      calibration(config.calibration),
      emit_cqt_during_warmup(config.emit_cqt_during_warmup),
      stage_stats(std::move(stats)) {
    if (!std::isfinite(rate) || !(rate > 0.0f)) {
        contract_stop("analysis sample rate must be finite and positive");
    }
    if (hop == 0) {
        contract_stop("analysis hop size must be positive");
    }
    if (auto problem = calibration.validate()) {
        throw ContractStop("invalid psychoacoustic calibration: " + std::string(*problem));
    }
    if (!stage_stats) {
        stage_stats = std::make_shared<StageStats>();
    }
    roughness_gate_passed = passes_roughness_rate_gate(rate);
    wants = WantFlags::from_requests(requests, roughness_gate_passed);
    enabled = activate_stages(requests, roughness_gate_passed);
    for (std::size_t i = 0; i < kAnalysisStageCount; ++i) {
        if (enabled[i]) {
            run_order.push_back(static_cast<AnalysisStage>(i));
        }
    }
    stage_flags = StageFlags::derive(enabled, wants);

    // Models, in a fixed order; each group builds only what its stages need.
    auto on = [&](AnalysisStage s) { return enabled[stage_index(s)]; };
    using S = AnalysisStage;
    if (on(S::StftViews) || on(S::Onset) || on(S::Hpcp) || on(S::MelBands) || on(S::SpectralStats)) {
        stft_8192.emplace(kLongStftSize, hop);
    }
    if (on(S::ShortPower)) {
        stft_2048.emplace(kShortStftSize, hop);
    }
    build_cqt_stages(*this);
    build_broadcast_loudness_stages(*this);
    build_loudness_stages(*this);
    build_modulation_stages(*this);
    build_partial_stages(*this);
    build_roughness_stages(*this);
    build_tonality_stages(*this);
    loudness.modulation_states_used = modulation.block.has_value();
    if (roughness_input.active || tonality_input.active) {
        ear_split.emplace();
    }

    broadcast_loudness_input.reserve(hop);
    roughness_input.reserve(hop);
    tonality_input.reserve(hop);

    // Tables and working lists, always built whatever the requests.
    build_stft_stages(*this);
    build_spectral_summary_stages(*this);
    build_pitch_stages(*this);
    build_dissonance_stages(*this);

    samples_until_hop = hop;
    frame = AnalysisFrame::create(rate);
}

AnalysisEngine::~AnalysisEngine() = default;

float AnalysisEngine::bound_input_sample(float sample) {
    ++bounded_input_samples;
    return std::isfinite(sample) ? std::copysign(kEngineInputBound, sample) : 0.0f;
}

void AnalysisEngine::push_sample(float left, float right) {
    if (stft_8192) {
        stft_8192->push(left, right);
    }
    if (stft_2048) {
        stft_2048->push(left, right);
    }
    push_cqt_sample(cqt, left, right);
}

std::optional<QdftReadout> AnalysisEngine::read_qdft_views(std::uint64_t sample_index, float sample_rate_hz,
                                                           std::uint64_t hop) {
    return read_cqt_views(cqt, sample_index, sample_rate_hz, hop);
}

std::optional<std::uint64_t> AnalysisEngine::cqt_latency() const { return cqt.qdft_latency; }

void AnalysisEngine::restart_cqt() { restart_cqt_stages(cqt); }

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
    const std::size_t n = std::min(left.size(), right.size());
    const bool mono_source = presentation == Presentation::MonoSource;
    for (std::size_t k = 0; k < n; ++k) {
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
        ++sample_count;
        push_sample(l, r);
        push_loudness_sample(loudness, l, r);
        if (broadcast_loudness_input.active) {
            broadcast_loudness_input.push(l, r);
        }
        if (roughness_input.active) {
            roughness_input.push(l, mono_source ? 0.0f : r);
        }
        if (tonality_input.active) {
            tonality_input.push(l, mono_source ? 0.0f : r);
        }
        if (--samples_until_hop != 0) {
            continue;
        }
        samples_until_hop = hop_size;
        if (!run_hop(output, running)) {
            take_stop_path(output);
            return output;
        }
    }
    return output;
}

template <typename Check>
bool AnalysisEngine::run_hop(ProcessOutput& output, const Check& running) {
    end_loudness_hop(loudness);
    if (!running()) {
        return false;
    }
    HopInputs inputs;
    if (stft_8192) {
        inputs.stft_8192 = stft_8192->compute(sample_count, sample_rate);
    }
    if (stft_2048) {
        inputs.stft_2048 = stft_2048->compute(sample_count, sample_rate);
    }
    if ((emit_cqt_during_warmup && cqt.qdft) || (cqt.qdft_latency && sample_count >= *cqt.qdft_latency)) {
        inputs.cqt = read_qdft_views(sample_count, sample_rate, hop_size);
    }
    inputs.updated = false;
    if (!inputs.stft_8192 && !inputs.stft_2048 && !inputs.cqt && !stage_flags.broadcast_loudness_enabled &&
        !stage_flags.roughness_enabled && !stage_flags.tonality_enabled) {
        return true;
    }
    if (tonality.lanes) {
        if (tonality.lanes->in_ring() == kTonalityRingSlots) {
            take_finished_slots(true);
        }
        post_tonality_hop(tonality, tonality_input, stage_context());
    }
    const StageContext context = stage_context();
    for (AnalysisStage stage : run_order) {
        if (!running()) {
            return false;
        }
        const auto start = std::chrono::steady_clock::now();
        dispatch_stage(stage, inputs, context);
        stage_stats->record_run(stage, elapsed_ns(start));
    }
    if (inputs.stft_8192) {
        keep_previous_spectrum(stft, *inputs.stft_8192, wants.stft_views_wanted);
    }
    emit_hop(output, inputs.updated);
    return true;
}

StageContext AnalysisEngine::stage_context() {
    return StageContext{sample_rate,
                        hop_size,
                        sample_count,
                        tonality_sample_offset,
                        &wants,
                        &stage_flags,
                        ear_split ? &*ear_split : nullptr};
}

// Each runner gets its group's state, the hop's inputs, the run's context, what it reads of
// other groups, and the frame it writes.
void AnalysisEngine::run_stage(AnalysisStage stage, HopInputs& inputs) {
    dispatch_stage(stage, inputs, stage_context());
}

void AnalysisEngine::dispatch_stage(AnalysisStage stage, HopInputs& in, const StageContext& c) {
    using S = AnalysisStage;
    switch (stage) {
    case S::StftViews: return run_stft_views(stft, in, c, frame);
    case S::Onset: return run_onset(spectral_summary, in, c, stft, frame);
    case S::CqtViews: return run_cqt_views(cqt, in, c, frame);
    case S::CqtOctaveFold: return run_cqt_octave_fold(cqt, in, c, frame);
    case S::SpectralPeaks: return run_spectral_peaks(stft, in, c, frame);
    case S::Hpcp: return run_hpcp(pitch, in, c, stft, frame);
    case S::Tuning: return run_tuning(pitch, in, c, stft, frame);
    case S::PitchSalience: return run_pitch_salience(pitch, in, c, stft, frame);
    case S::MelBands: return run_mel_bands(spectral_summary, in, c, frame);
    case S::SpectralStats: return run_spectral_stats(spectral_summary, in, c, frame);
    case S::BroadcastLoudness:
        return run_broadcast_loudness(broadcast_loudness, in, c, broadcast_loudness_input, frame);
    case S::ShortPower: return run_short_power(loudness, in, c, frame);
    case S::Excitation: return run_excitation(loudness, in, c, frame);
    case S::Loudness: return run_loudness(loudness, in, c, frame);
    case S::Dissonance: return run_dissonance(dissonance, in, c, stft, loudness, frame);
    case S::TonalityHms: return run_tonality(tonality, in, c, tonality_input, frame);
    case S::Modulation: return run_modulation(modulation, in, c, loudness, frame);
    case S::Roughness: return run_roughness(roughness, in, c, roughness_input, frame);
    case S::PartialTracks: return run_partial_tracks(partials, in, c, stft, frame);
    case S::Annoyance: return run_annoyance(modulation, in, c, loudness, roughness, frame);
    case S::Vibrato: return run_vibrato(partials, in, c, frame);
    case S::Count: break;
    }
}

void AnalysisEngine::emit_hop(ProcessOutput& output, bool updated) {
    if (tonality.lanes) {
        // The slot posted at this hop is the newest one in the ring.
        TonalityHopSlot& slot = tonality.lanes->newest();
        slot.frame = frame;
        slot.updated = updated;
        take_finished_slots(false);
        return;
    }
    if (!updated) {
        return;
    }
    stage_stats->record_frame();
    if (overlapped_) {
        overlapped_frames_.push_back(HopFrame{sample_count, frame});
    } else {
        output.frames.push_back(frame);
    }
}

void AnalysisEngine::take_finished_slots(bool wait) {
    TonalityLanes& lanes = *tonality.lanes;
    bool first = true;
    while (lanes.in_ring() > 0 && lanes.front_finished(wait && first)) {
        first = false;
        TonalityHopSlot& slot = lanes.front();
        for (const std::exception_ptr& failure : slot.failure) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
        const bool paired =
            publish_tonality_pair(tonality, stage_context(), frame, slot.made[0], slot.made[1], slot.sample_count,
                                  slot.sample_offset);
        if (slot.updated || paired) {
            slot.frame.tonality_hms = frame.tonality_hms;
            stage_stats->record_frame();
            overlapped_frames_.push_back(HopFrame{slot.sample_count, std::move(slot.frame)});
        }
        lanes.take_front();
    }
}

void AnalysisEngine::overlap_tonality() {
    contract(sample_count == 0, "the overlapped form starts before the first sample");
    overlapped_ = true;
    // The offline form posts its pairs back to back: the ear-split threads poll between them.
    if (ear_split) {
        ear_split->poll_between_pairs();
    }
    if (tonality.block && !tonality.lanes) {
        tonality.lanes = std::make_unique<TonalityLanes>(tonality.block->left, tonality.block->right,
                                                         static_cast<std::size_t>(hop_size));
    }
}

std::vector<HopFrame> AnalysisEngine::process_offline_overlapped(std::span<const float> left,
                                                                 std::span<const float> right, float gain) {
    (void)run(left, right, gain, NoCheck{});
    return std::exchange(overlapped_frames_, {});
}

std::vector<HopFrame> AnalysisEngine::finish_offline_overlapped() {
    while (tonality.lanes && tonality.lanes->in_ring() > 0) {
        take_finished_slots(true);
    }
    return std::exchange(overlapped_frames_, {});
}

void AnalysisEngine::take_stop_path(ProcessOutput& output) {
    tonality_sample_offset += tonality_input.left.size();
    broadcast_loudness_input.clear();
    roughness_input.clear();
    tonality_input.clear();
    output.stopped = true;
}

}  // namespace corvanite
