#pragma once
// Which stages a merged request list enables, and which products it wants.

#include <span>

#include "analysis/engine/analysis_request.hpp"
#include "analysis/engine/analysis_stage.hpp"

namespace corvanite {

// Marks `stage` and, recursively, its prerequisites in `enabled`.
void resolve_stage(AnalysisStage stage, StageFlagTable& enabled);

// The union of the closures of the stages of every active request. `RoughnessStereo` and
// `AnnoyanceStereo` are skipped when the roughness rate gate failed; `WaveformStereo`
// has no stage.
StageFlagTable activate_stages(std::span<const AnalysisRequest> requests, bool roughness_gate_passed);

// Whether the merged requests ask for a product. They decide what a stage publishes, not
// whether it runs. A product is CPU-wanted when the first request for it has a CPU
// retention other than None, GPU-wanted likewise.
struct WantFlags {
    bool stft_views_wanted = false;           // any STFT view CPU-wanted, or StftMagnitude GPU-wanted
    bool onset_envelope_wanted = false;       // OnsetEnvelopeStereo CPU
    bool onset_flux_wanted = false;           // OnsetFluxSpectrumStereo CPU
    bool cqt_views_wanted = false;            // CqtMagnitude or CqtComplex CPU, or CqtMagnitude GPU
    bool octave_fold_wanted = false;          // CqtOctaveFoldStereo CPU or GPU
    bool spectral_peaks_wanted = false;       // SpectralPeaksStereo CPU
    bool hpcp_wanted = false;                 // HpcpStereo CPU
    bool mel_bands_wanted = false;            // MelBandsStereo CPU
    bool spectral_statistics_wanted = false;  // centroid, roll-off or flatness CPU
    bool broadcast_loudness_wanted = false;   // BroadcastLoudness CPU
    bool short_power_wanted = false;          // ShortTimePowerStereo CPU
    bool excitation_wanted = false;           // ExcitationStereo CPU
    bool loudness_wanted = false;             // LoudnessStereo CPU
    bool tuning_wanted = false;               // TuningStereo CPU
    bool dissonance_wanted = false;           // DissonanceStereo CPU
    bool pitch_salience_wanted = false;       // PitchSalienceStereo CPU
    bool tonality_wanted = false;             // TonalityHmsStereo CPU
    bool modulation_wanted = false;           // ModulationStereo CPU
    bool roughness_wanted = false;            // RoughnessStereo CPU and the roughness gate passed
    bool partial_tracks_wanted = false;       // PartialTracksStereo CPU
    bool annoyance_wanted = false;            // AnnoyanceStereo CPU and the roughness gate passed
    bool vibrato_wanted = false;              // VibratoStereo CPU

    static WantFlags from_requests(std::span<const AnalysisRequest> requests, bool roughness_gate_passed);
};

// Flags derived from the enabled set.
struct StageFlags {
    bool annoyance_enabled = false;
    bool vibrato_enabled = false;
    bool short_power_enabled = false;
    bool broadcast_loudness_enabled = false;
    bool roughness_enabled = false;
    bool tonality_enabled = false;
    bool excitation_enabled = false;
    // Stage dissonance or modulation enabled, or ExcitationStereo CPU-wanted (read by the
    // excitation stage).
    bool per_bin = false;

    static StageFlags derive(const StageFlagTable& enabled, const WantFlags& wants);
};

}  // namespace corvanite
