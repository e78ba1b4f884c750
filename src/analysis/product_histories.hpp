#pragma once
// The per-product history store: what the analysis hands to the rest of the program.
//
// One bounded ring of per-hop items for every requestable product except WaveformStereo
// (the three spectral-statistics products share ring 13), newest last, plus a tail that
// names the analysis run, hop, epochs, sample rate and presentation of the content.
// Items hold the engine's shared immutable arrays, so copying a whole store copies item
// records and reference counts, never a spectrum.
//
// Three kinds of store have this shape: the live store of an analysis run
// (`for_requests`, appended to with `push_frame` on the analysis thread), the snapshots
// that `push_frame` returns (immutable once returned), and the default store for a rate
// (`create`), in which every product the analysis can deliver at that rate has one
// zero-filled placeholder. Every enabled ring starts with one placeholder, so a reader
// never meets an empty enabled ring.

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "analysis/engine/analysis_frame.hpp"
#include "analysis/engine/analysis_request.hpp"
#include "analysis/history_items.hpp"
#include "analysis/history_ring.hpp"

namespace corvanite {

inline constexpr std::size_t kHistoryRingCount = 28;
// The presentation byte of a store that belongs to no analysis run.
inline constexpr std::uint8_t kNoPresentation = 0xff;

struct ProductHistories {
    HistoryRing<ComplexHistoryEntry> stft_complex;              // 0  StftComplexStereo
    HistoryRing<HistoryEntry> stft_magnitude;                   // 1  StftMagnitudeStereo
    HistoryRing<HistoryEntry> stft_phase;                       // 2  StftPhaseStereo
    HistoryRing<HistoryEntry> stft_phase_delta;                 // 3  StftPhaseDeltaStereo
    HistoryRing<HistoryEntry> stft_instantaneous_frequency;     // 4  StftInstantaneousFrequencyStereo
    HistoryRing<SingleArrayEntry> stft_stereo_phase_diff;       // 5  StftStereoPhaseDiff
    HistoryRing<ComplexHistoryEntry> cqt_complex;               // 6  CqtComplexStereo
    HistoryRing<HistoryEntry> cqt_magnitude;                    // 7  CqtMagnitudeStereo
    HistoryRing<HistoryEntry> octave_fold;                      // 8  CqtOctaveFoldStereo
    HistoryRing<HistoryEntry> hpcp;                             // 9  HpcpStereo
    HistoryRing<HistoryEntry> mel_bands;                        // 10 MelBandsStereo
    HistoryRing<OnsetEnvelopeRecord> onset_envelope;            // 11 OnsetEnvelopeStereo
    HistoryRing<OnsetFluxSpectrumRecord> onset_flux_spectrum;   // 12 OnsetFluxSpectrumStereo
    HistoryRing<SpectralStatsEntry> spectral_stats;             // 13 centroid, roll-off, flatness
    HistoryRing<BroadcastLoudnessRecord> broadcast_loudness;    // 14 BroadcastLoudness
    HistoryRing<SpectralPeaksRecord> spectral_peaks;            // 15 SpectralPeaksStereo
    HistoryRing<PartialTracksRecord> partial_tracks;            // 16 PartialTracksStereo
    HistoryRing<ShortTimePowerRecord> short_time_power;         // 17 ShortTimePowerStereo
    HistoryRing<ExcitationRecord> excitation;                   // 18 ExcitationStereo
    HistoryRing<LoudnessRecord> loudness;                       // 19 LoudnessStereo
    HistoryRing<TuningRecord> tuning;                           // 20 TuningStereo
    HistoryRing<DissonanceRecord> dissonance;                   // 21 DissonanceStereo
    HistoryRing<PitchSalienceRecord> pitch_salience;            // 22 PitchSalienceStereo
    HistoryRing<TonalityHmsRecord> tonality_hms;                // 23 TonalityHmsStereo
    HistoryRing<ModulationRecord> modulation;                   // 24 ModulationStereo
    HistoryRing<RoughnessRecord> roughness;                     // 25 RoughnessStereo
    HistoryRing<AnnoyanceRecord> annoyance;                     // 26 AnnoyanceStereo
    HistoryRing<VibratoRecord> vibrato;                         // 27 VibratoStereo

    // The tail.
    std::uint64_t analysis_generation = 0;  // the run whose results these are; 0 in a default store
    std::uint64_t hop_size = 512;           // of the newest pushed frame
    std::uint64_t stft_epoch = 0;           // of the newest pushed frame
    std::uint64_t cqt_epoch = 0;            // of the newest pushed frame
    float sample_rate_hz = 0.0f;            // of the newest pushed frame; the construction rate before
    std::uint8_t presentation = kNoPresentation;  // the run's Presentation as its byte; 0xff: none

    // The default store for a rate: every ring that the analysis could fill at that rate
    // has room for one item and holds one placeholder; generation 0, presentation 0xff.
    static ProductHistories create(float sample_rate_hz);

    // The live store of an analysis run, ring sizes from the merged CPU and GPU retention
    // of each product's first request (OnsetFluxSpectrumStereo: CPU only), rings that the
    // rate gates refuse disabled; primed.
    static ProductHistories for_requests(float sample_rate_hz, std::span<const AnalysisRequest> requests,
                                         std::uint64_t analysis_generation, std::uint8_t presentation);

    // Appends the frame's new values (array rings when their epoch moved, record rings when
    // the record is new) and returns a snapshot: a full copy of the store. Called on the
    // thread that owns the live store, once per emitted frame, in emission order.
    ProductHistories push_frame(const AnalysisFrame& frame);

    // One placeholder into every enabled ring, from the tail. Only for a fresh store.
    void prime();

    // Per ring, in ring order: max_len and the number of items held.
    std::array<std::uint64_t, kHistoryRingCount> ring_max_lens() const;
    std::array<std::size_t, kHistoryRingCount> ring_sizes() const;

    // Calls f(ring) for every ring in ring order.
    template <typename F>
    void for_each_ring(F&& f) const {
        visit_rings(*this, f);
    }

private:
    // A store with these ring lengths (ring order) and this tail, primed.
    static ProductHistories with_ring_lengths(const std::array<std::uint64_t, kHistoryRingCount>& lens,
                                              float sample_rate_hz, std::uint64_t analysis_generation,
                                              std::uint8_t presentation);

    template <typename Self, typename F>
    static void visit_rings(Self& s, F&& f) {
        f(s.stft_complex); f(s.stft_magnitude); f(s.stft_phase); f(s.stft_phase_delta);
        f(s.stft_instantaneous_frequency); f(s.stft_stereo_phase_diff); f(s.cqt_complex); f(s.cqt_magnitude);
        f(s.octave_fold); f(s.hpcp); f(s.mel_bands); f(s.onset_envelope); f(s.onset_flux_spectrum); f(s.spectral_stats);
        f(s.broadcast_loudness); f(s.spectral_peaks); f(s.partial_tracks); f(s.short_time_power); f(s.excitation);
        f(s.loudness); f(s.tuning); f(s.dissonance); f(s.pitch_salience); f(s.tonality_hms); f(s.modulation);
        f(s.roughness); f(s.annoyance); f(s.vibrato);
    }
};

// Ring length for a retention: None 0, Latest 1, Hops n max(n, 1), Samples s max(ceil(s/512), 1).
std::uint64_t history_len_for(Retention retention);

// Fresh shared arrays of n zeros.
SharedF32 zeroed_shared_f32(std::size_t n);
SharedC32 zeroed_shared_complex(std::size_t n);

}  // namespace corvanite
