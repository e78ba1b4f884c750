#pragma once
// The engine's models and working state: the transforms fed per sample, the post-gain sample
// buffers of the stages that work on the raw signal, one state record per stage group and the
// right ear's worker. Built once from a `StageSetup`; each group builds only what its stages
// need. Tests and benchmarks that drive single stages on a state they prepare themselves
// build one of their own.

#include <optional>

#include "analysis/ear_split/ear_split_worker.hpp"
#include "analysis/engine/hop_inputs.hpp"
#include "analysis/engine/sample_buffer.hpp"
#include "analysis/engine/stages/broadcast_loudness_stages.hpp"
#include "analysis/engine/stages/cqt_stages.hpp"
#include "analysis/engine/stages/dissonance_stages.hpp"
#include "analysis/engine/stages/loudness_stages.hpp"
#include "analysis/engine/stages/modulation_stages.hpp"
#include "analysis/engine/stages/partial_stages.hpp"
#include "analysis/engine/stages/pitch_stages.hpp"
#include "analysis/engine/stages/roughness_stages.hpp"
#include "analysis/engine/stages/spectral_summary_stages.hpp"
#include "analysis/engine/stages/stage_context.hpp"
#include "analysis/engine/stages/stage_setup.hpp"
#include "analysis/engine/stages/stft_stages.hpp"
#include "analysis/engine/stages/tonality_stages.hpp"
#include "stft/stft.hpp"

namespace corvanite {

struct EngineStages {
    // The transforms fed per sample.
    std::optional<Stft> stft_8192;  // any of stft_views, onset, hpcp, mel_bands, spectral_stats
    std::optional<Stft> stft_2048;  // short_power

    // Post-gain samples for the stages that work on the raw signal.
    StereoSampleBuffer broadcast_loudness_input;
    StereoSampleBuffer roughness_input;  // right is 0 with Presentation::MonoSource
    StereoSampleBuffer tonality_input;   // right is 0 with Presentation::MonoSource

    // Stage groups.
    StftStageState stft;
    SpectralSummaryStageState spectral_summary;
    CqtStageState cqt;
    PitchStageState pitch;
    BroadcastLoudnessStageState broadcast_loudness;
    LoudnessStageState loudness;
    DissonanceStageState dissonance;
    TonalityStageState tonality;
    ModulationStageState modulation;
    RoughnessStageState roughness;
    PartialStageState partials;

    // The right ear's share of roughness and tonality; present when either model exists.
    // Declared last so it stops before the models its jobs use are dropped.
    std::optional<EarSplitWorker> ear_split;
};

// Builds every model and working list `setup` asks for into an empty `stages`.
void build_engine_stages(EngineStages& stages, const StageSetup& setup);

// What every runner reads of the run at a hop ending at `sample_count`.
StageContext engine_stage_context(const StageSetup& setup, EngineStages& stages, std::uint64_t sample_count,
                                  std::uint64_t tonality_sample_offset);

// Runs one stage: its runner gets its group's state, the hop's inputs, the run's context, what
// it reads of other groups, and the frame it writes.
void run_engine_stage(EngineStages& stages, AnalysisStage stage, HopInputs& inputs, const StageContext& context,
                      AnalysisFrame& frame);

}  // namespace corvanite
