/*
 * Turns a merged request list into the stages to run and the flags that say what to publish.
 * activate_stages maps each active request's product to its stage and marks that stage with its
 * prerequisites through resolve_stage. WantFlags::from_requests reads only the first request per
 * product to decide what gets published. StageFlags::derive condenses the enabled table and the
 * wants into the booleans the stages read. A failed roughness gate removes RoughnessStereo and
 * AnnoyanceStereo from both the activation and the wants.
 */
#include "analysis/engine/stage_activation.hpp"

#include <optional>

namespace corvanite {

void resolve_stage(AnalysisStage stage, StageFlagTable& enabled) {
    auto& flag = enabled[stage_index(stage)];
    // A stage that is already marked returns at once, which ends the recursion on shared or
    // repeated prerequisites.
    if (flag) {
        return;
    }
    // The flag is set before descending, so the recursion ends even if prerequisites were to form
    // a cycle.
    flag = true;
    for (auto prerequisite : stage_prerequisites(stage)) {
        resolve_stage(prerequisite, enabled);
    }
}

StageFlagTable activate_stages(std::span<const AnalysisRequest> requests, bool roughness_gate_passed) {
    StageFlagTable enabled{};
    for (const auto& request : requests) {
        // Inactive requests enable nothing.
        if (!request.is_active()) {
            continue;
        }
        if (!roughness_gate_passed && (request.product == AnalysisProduct::RoughnessStereo ||
                                       request.product == AnalysisProduct::AnnoyanceStereo)) {
            continue;
        }
        // Products without a stage give an empty optional and enable nothing.
        if (auto stage = product_stage(request.product)) {
            resolve_stage(*stage, enabled);
        }
    }
    return enabled;
}

namespace {

// The first request for `product` decides; later duplicates do not count.
const AnalysisRequest* first_request(std::span<const AnalysisRequest> requests, AnalysisProduct product) {
    // Linear scan that stops at the first match, so a later duplicate with different retentions
    // has no effect.
    for (const auto& request : requests) {
        if (request.product == product) {
            return &request;
        }
    }
    return nullptr;
}

}  // namespace

WantFlags WantFlags::from_requests(std::span<const AnalysisRequest> requests, bool roughness_gate_passed) {
    auto cpu = [&](AnalysisProduct p) {
        const auto* r = first_request(requests, p);
        // A CPU retention of None means the product is not CPU-wanted, whatever the GPU retention
        // is.
        return r != nullptr && !r->cpu_retention.is_none();
    };
    auto gpu = [&](AnalysisProduct p) {
        const auto* r = first_request(requests, p);
        return r != nullptr && !r->gpu_retention.is_none();
    };
    using P = AnalysisProduct;
    WantFlags w;
    // Several products share the STFT views; on the GPU side only StftMagnitude counts.
    w.stft_views_wanted = cpu(P::StftMagnitudeStereo) || cpu(P::StftComplexStereo) || cpu(P::StftPhaseStereo) ||
                          cpu(P::StftPhaseDeltaStereo) || cpu(P::StftInstantaneousFrequencyStereo) ||
                          cpu(P::StftStereoPhaseDiff) || gpu(P::StftMagnitudeStereo);
    w.onset_envelope_wanted = cpu(P::OnsetEnvelopeStereo);
    w.onset_flux_wanted = cpu(P::OnsetFluxSpectrumStereo);
    w.cqt_views_wanted = cpu(P::CqtMagnitudeStereo) || cpu(P::CqtComplexStereo) || gpu(P::CqtMagnitudeStereo);
    w.octave_fold_wanted = cpu(P::CqtOctaveFoldStereo) || gpu(P::CqtOctaveFoldStereo);
    w.spectral_peaks_wanted = cpu(P::SpectralPeaksStereo);
    w.hpcp_wanted = cpu(P::HpcpStereo);
    w.mel_bands_wanted = cpu(P::MelBandsStereo);
    w.spectral_statistics_wanted =
        cpu(P::SpectralCentroidStereo) || cpu(P::SpectralRolloffStereo) || cpu(P::SpectralFlatnessStereo);
    w.broadcast_loudness_wanted = cpu(P::BroadcastLoudness);
    w.short_power_wanted = cpu(P::ShortTimePowerStereo);
    w.excitation_wanted = cpu(P::ExcitationStereo);
    w.loudness_wanted = cpu(P::LoudnessStereo);
    w.tuning_wanted = cpu(P::TuningStereo);
    w.dissonance_wanted = cpu(P::DissonanceStereo);
    w.pitch_salience_wanted = cpu(P::PitchSalienceStereo);
    w.tonality_wanted = cpu(P::TonalityHmsStereo);
    w.modulation_wanted = cpu(P::ModulationStereo);
    // This mirrors activate_stages, which skips these products when the gate fails, so neither the
    // stage nor the want survives.
    w.roughness_wanted = cpu(P::RoughnessStereo) && roughness_gate_passed;
    w.partial_tracks_wanted = cpu(P::PartialTracksStereo);
    w.annoyance_wanted = cpu(P::AnnoyanceStereo) && roughness_gate_passed;
    w.vibrato_wanted = cpu(P::VibratoStereo);
    return w;
}

StageFlags StageFlags::derive(const StageFlagTable& enabled, const WantFlags& wants) {
    auto on = [&](AnalysisStage s) { return enabled[stage_index(s)]; };
    using S = AnalysisStage;
    StageFlags f;
    f.annoyance_enabled = on(S::Annoyance);
    f.vibrato_enabled = on(S::Vibrato);
    f.short_power_enabled = on(S::ShortPower);
    f.broadcast_loudness_enabled = on(S::BroadcastLoudness);
    f.roughness_enabled = on(S::Roughness);
    f.tonality_enabled = on(S::TonalityHms);
    f.excitation_enabled = on(S::Excitation);
    // The ExcitationStereo want alone is enough to set this, whichever stages are enabled.
    f.per_bin = on(S::Dissonance) || on(S::Modulation) || wants.excitation_wanted;
    return f;
}

}  // namespace corvanite
