/*
 * Builds the engine's stage models from a `StageSetup`, makes the per-hop `StageContext` and sends
 * one stage id to its runner. `build_engine_stages` runs once on an empty `EngineStages`. The two
 * transforms are emplaced before the group builders, so the loudness builder is handed `stft_2048`
 * in its final state. The input buffers' `active` flags are read after their groups are built, and
 * they decide whether the ear-split worker is made. At each hop, `engine_stage_context` and
 * `run_engine_stage` are called. The context holds pointers into `setup` and `stages`, so it is
 * valid only while both live.
 */
#include "analysis/engine/engine_stages.hpp"

namespace corvanite {
namespace {

constexpr std::uint64_t kLongStftSize = 8192;
constexpr std::uint64_t kShortStftSize = 2048;

}  // namespace

void build_engine_stages(EngineStages& stages, const StageSetup& setup) {
    // Models, in a fixed order; each group builds only what its stages need.
    using S = AnalysisStage;
    // A single long transform serves all five of these stages. With none of them on, `stft_8192`
    // stays empty.
    if (setup.on(S::StftViews) || setup.on(S::Onset) || setup.on(S::Hpcp) || setup.on(S::MelBands) ||
        setup.on(S::SpectralStats)) {
        stages.stft_8192.emplace(kLongStftSize, setup.hop_size);
    }
    if (setup.on(S::ShortPower)) {
        stages.stft_2048.emplace(kShortStftSize, setup.hop_size);
    }
    build_cqt_stages(stages.cqt, setup);
    build_broadcast_loudness_stages(stages.broadcast_loudness, setup, stages.broadcast_loudness_input);
    build_loudness_stages(stages.loudness, setup, stages.stft_2048);
    build_modulation_stages(stages.modulation, setup);
    build_partial_stages(stages.partials, setup);
    build_roughness_stages(stages.roughness, setup, stages.roughness_input);
    build_tonality_stages(stages.tonality, setup, stages.tonality_input);
    // This must come after `build_modulation_stages`, because it reads whether that builder made
    // the block. Set any earlier, it would see an empty optional and record false.
    stages.loudness.modulation_states_used = stages.modulation.block.has_value();
    // Both input buffers are checked only after their builders ran, so the worker exists only when
    // roughness or tonality actually takes samples.
    if (stages.roughness_input.active || stages.tonality_input.active) {
        stages.ear_split.emplace();
    }

    // Each post-gain buffer is reserved for one hop of samples (`hop_size`), once, at
    // construction.
    stages.broadcast_loudness_input.reserve(setup.hop_size);
    stages.roughness_input.reserve(setup.hop_size);
    stages.tonality_input.reserve(setup.hop_size);

    // Tables and working lists, always built whatever the requests.
    build_stft_stages(stages.stft);
    build_spectral_summary_stages(stages.spectral_summary, setup);
    build_pitch_stages(stages.pitch);
    build_dissonance_stages(stages.dissonance);
}

// The ear-split pointer is null when no worker was made; runners receive it through this context.
StageContext engine_stage_context(const StageSetup& setup, EngineStages& stages, std::uint64_t sample_count,
                                  std::uint64_t tonality_sample_offset) {
    return StageContext{setup.sample_rate,
                        setup.hop_size,
                        sample_count,
                        tonality_sample_offset,
                        &setup.wants,
                        &setup.stage_flags,
                        stages.ear_split ? &*stages.ear_split : nullptr};
}

void run_engine_stage(EngineStages& s, AnalysisStage stage, HopInputs& in, const StageContext& c,
                      AnalysisFrame& frame) {
    using S = AnalysisStage;
    // `S::Count` is only the count of ids and runs nothing. A new stage id needs its own case
    // here, or it is silently skipped.
    switch (stage) {
    case S::StftViews: return run_stft_views(s.stft, in, c, frame);
    case S::Onset: return run_onset(s.spectral_summary, in, c, s.stft, frame);
    case S::CqtViews: return run_cqt_views(s.cqt, in, c, frame);
    case S::CqtOctaveFold: return run_cqt_octave_fold(s.cqt, in, c, frame);
    case S::SpectralPeaks: return run_spectral_peaks(s.stft, in, c, frame);
    case S::Hpcp: return run_hpcp(s.pitch, in, c, s.stft, frame);
    case S::Tuning: return run_tuning(s.pitch, in, c, s.stft, frame);
    case S::PitchSalience: return run_pitch_salience(s.pitch, in, c, s.stft, frame);
    case S::MelBands: return run_mel_bands(s.spectral_summary, in, c, frame);
    case S::SpectralStats: return run_spectral_stats(s.spectral_summary, in, c, frame);
    case S::BroadcastLoudness:
        return run_broadcast_loudness(s.broadcast_loudness, in, c, s.broadcast_loudness_input, frame);
    case S::ShortPower: return run_short_power(s.loudness, in, c, frame);
    case S::Excitation: return run_excitation(s.loudness, in, c, frame);
    case S::Loudness: return run_loudness(s.loudness, in, c, frame);
    case S::Dissonance: return run_dissonance(s.dissonance, in, c, s.stft, s.loudness, frame);
    case S::TonalityHms: return run_tonality(s.tonality, in, c, s.tonality_input, frame);
    case S::Modulation: return run_modulation(s.modulation, in, c, s.loudness, frame);
    case S::Roughness: return run_roughness(s.roughness, in, c, s.roughness_input, frame);
    case S::PartialTracks: return run_partial_tracks(s.partials, in, c, s.stft, frame);
    case S::Annoyance: return run_annoyance(s.modulation, in, c, s.loudness, s.roughness, frame);
    case S::Vibrato: return run_vibrato(s.partials, in, c, frame);
    case S::Count: break;
    }
}

}  // namespace corvanite
