#pragma once
// The zero-filled placeholder items that prime a fresh history store: arrays of the lengths
// the engine produces, axes filled in by the models' own functions, window stamps of the
// engine's window lengths at sample index 0 (or at the store's epochs for the array rings).
// One function per ring (the array rings share one template); the ring table names them.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "analysis/engine/analysis_frame.hpp"
#include "analysis/history/history_items.hpp"

namespace corvanite {

// Fresh shared arrays of n zeros.
SharedF32 zeroed_shared_f32(std::size_t n);
SharedC32 zeroed_shared_complex(std::size_t n);

// What the placeholders read: the tail of the store being primed.
struct PlaceholderContext {
    std::uint64_t hop_size = 512;
    float sample_rate_hz = 0.0f;
    std::uint64_t stft_epoch = 0;
    std::uint64_t cqt_epoch = 0;
    std::uint8_t presentation = kNoPresentation;
    // The Bark axis of the excitation and loudness placeholders: made by the first of them
    // that is primed and shared by the other.
    SharedF32 bark_axis;

    std::uint64_t epoch(EpochDomain domain) const { return domain == EpochDomain::Stft ? stft_epoch : cqt_epoch; }
};

// An array item (`HistoryEntry` or `ComplexHistoryEntry`) of `Bins` zeros per channel at the
// context's epoch of `Domain`.
template <typename Entry, std::size_t Bins, EpochDomain Domain>
Entry array_placeholder(PlaceholderContext& context) {
    const std::uint64_t epoch = context.epoch(Domain);
    if constexpr (std::is_same_v<Entry, HistoryEntry>) {
        return {zeroed_shared_f32(Bins), zeroed_shared_f32(Bins), epoch, context.hop_size, context.sample_rate_hz};
    } else {
        static_assert(std::is_same_v<Entry, ComplexHistoryEntry>);
        return {zeroed_shared_complex(Bins), zeroed_shared_complex(Bins), epoch, context.hop_size,
                context.sample_rate_hz};
    }
}

SingleArrayEntry stereo_phase_diff_placeholder(PlaceholderContext& context);
OnsetEnvelopeRecord onset_envelope_placeholder(PlaceholderContext& context);
OnsetFluxSpectrumRecord onset_flux_spectrum_placeholder(PlaceholderContext& context);
SpectralStatsEntry spectral_stats_placeholder(PlaceholderContext& context);
BroadcastLoudnessRecord broadcast_loudness_placeholder(PlaceholderContext& context);
SpectralPeaksRecord spectral_peaks_placeholder(PlaceholderContext& context);
PartialTracksRecord partial_tracks_placeholder(PlaceholderContext& context);
ShortTimePowerRecord short_time_power_placeholder(PlaceholderContext& context);
ExcitationRecord excitation_placeholder(PlaceholderContext& context);
LoudnessRecord loudness_placeholder(PlaceholderContext& context);
TuningRecord tuning_placeholder(PlaceholderContext& context);
DissonanceRecord dissonance_placeholder(PlaceholderContext& context);
PitchSalienceRecord pitch_salience_placeholder(PlaceholderContext& context);
TonalityHmsRecord tonality_hms_placeholder(PlaceholderContext& context);
ModulationRecord modulation_placeholder(PlaceholderContext& context);
RoughnessRecord roughness_placeholder(PlaceholderContext& context);
AnnoyanceRecord annoyance_placeholder(PlaceholderContext& context);
VibratoRecord vibrato_placeholder(PlaceholderContext& context);

// The flux-spectrum item of an STFT epoch that carries no flux record: zeros of an
// 8192-point frame stamped at that epoch (the placeholder, and push_frame's fallback).
OnsetFluxSpectrumRecord onset_flux_placeholder(std::uint64_t stft_epoch, std::uint64_t hop_size, float sample_rate_hz);

}  // namespace corvanite
