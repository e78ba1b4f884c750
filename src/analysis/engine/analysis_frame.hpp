#pragma once
// The engine's per-hop output.
//
// The engine keeps one current frame; stages overwrite their parts of it in place and
// every hop at which a stage published hands out a copy. Every array is shared and
// immutable: a copy raises reference counts and copies no element. Records stay present
// once written and keep the value of the last hop at which their stage published; their
// stamps (and, for the arrays, the epochs) tell what was refreshed when.

#include <cstdint>
#include <optional>

#include "analysis/engine/records/annoyance_record.hpp"
#include "analysis/engine/records/broadcast_loudness_record.hpp"
#include "analysis/engine/records/dissonance_record.hpp"
#include "analysis/engine/records/excitation_record.hpp"
#include "analysis/engine/records/loudness_record.hpp"
#include "analysis/engine/records/modulation_record.hpp"
#include "analysis/engine/records/onset_records.hpp"
#include "analysis/engine/records/partial_tracks_record.hpp"
#include "analysis/engine/records/pitch_salience_record.hpp"
#include "analysis/engine/records/roughness_record.hpp"
#include "analysis/engine/records/short_time_power_record.hpp"
#include "analysis/engine/records/spectral_peaks_record.hpp"
#include "analysis/engine/records/tonality_hms_record.hpp"
#include "analysis/engine/records/tuning_record.hpp"
#include "analysis/engine/records/vibrato_record.hpp"
#include "analysis/values/shared_arrays.hpp"

namespace corvanite {

// Array lengths per channel.
inline constexpr std::size_t kStftViewBins = 4096;
inline constexpr std::size_t kCqtViewBins = 1296;
inline constexpr std::size_t kOctaveFoldBins = 144;
inline constexpr std::size_t kHpcpBins = 36;
inline constexpr std::size_t kMelBandCount = 40;

struct AnalysisFrame {
    // Arrays (left and right unless noted).
    StereoC32 stft_complex;                  // 4096 per channel
    StereoF32 stft_magnitude;                // 4096, three-bin smoothed
    StereoF32 stft_phase;                    // 4096
    StereoF32 stft_phase_delta;              // 4096
    StereoF32 stft_instantaneous_frequency;  // 4096
    SharedF32 stft_stereo_phase_diff;        // 4096, one array for both channels
    StereoC32 cqt_complex;                   // 1296
    StereoF32 cqt_magnitude;                 // 1296
    StereoF32 octave_fold;                   // 144
    StereoF32 hpcp;                          // 36
    StereoF32 mel_bands;                     // 40

    // Scalars.
    std::uint64_t hop_size = 512;
    std::uint64_t stft_epoch = 0;  // sample index of the spectrum of products 1-6 and 10-16
    std::uint64_t cqt_epoch = 0;   // sample index of the constant-Q arrays
    float sample_rate_hz = 0.0f;
    float onset_left = 0.0f;
    float onset_right = 0.0f;
    float onset_mono = 0.0f;
    float centroid_left_hz = 0.0f;
    float centroid_right_hz = 0.0f;
    float rolloff_left_hz = 0.0f;
    float rolloff_right_hz = 0.0f;
    float flatness_left = 0.0f;
    float flatness_right = 0.0f;

    // Optional records, absent in a fresh frame.
    std::optional<OnsetEnvelopeRecord> onset_envelope;
    std::optional<OnsetFluxSpectrumRecord> onset_flux_spectrum;
    std::optional<SpectralPeaksRecord> spectral_peaks;
    std::optional<TuningRecord> tuning;
    std::optional<PitchSalienceRecord> pitch_salience;
    std::optional<BroadcastLoudnessRecord> broadcast_loudness;
    std::optional<ShortTimePowerRecord> short_time_power;
    std::optional<ExcitationRecord> excitation;
    std::optional<LoudnessRecord> loudness;
    std::optional<DissonanceRecord> dissonance;
    std::optional<ModulationRecord> modulation;
    std::optional<AnnoyanceRecord> annoyance;
    std::optional<RoughnessRecord> roughness;
    std::optional<PartialTracksRecord> partial_tracks;
    std::optional<VibratoRecord> vibrato;
    std::optional<TonalityHmsRecord> tonality_hms;

    // A fresh frame: every array zero-filled at its length, hop 512, both epochs 0, the
    // given rate, every other scalar 0, every record absent.
    static AnalysisFrame create(float sample_rate_hz);
};

}  // namespace corvanite
