/*
 * Builds the zero-valued items that fill a new history store before any frame arrives, one per
 * ring. Record placeholders carry window stamps ending at sample 0, whose lengths follow the
 * engine's transforms or each model's own window, while the array-like items take the context's
 * STFT or CQT epoch instead. Axes and array sizes come from the models' own functions and
 * constants at the context's rate and hop. The context caches the Bark axis so the excitation and
 * loudness placeholders point at one array.
 */
#include "analysis/history/history_placeholders.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "analysis/engine/modulation_axes.hpp"
#include "analysis/engine/stages/broadcast_loudness_state.hpp"
#include "analysis/engine/stages/loudness_stages.hpp"
#include "analysis/engine/stages/modulation_block.hpp"
#include "analysis/engine/stages/pitch_salience.hpp"
#include "analysis/engine/stages/roughness_stages.hpp"
#include "analysis/engine/stages/tonality_stages.hpp"
#include "analysis/tonality/frontend/band_scale.hpp"
#include "analysis/roughness/rate_gate.hpp"
#include "analysis/roughness/roughness_analyzer.hpp"
#include "analysis/vibrato/vibrato_analyzer.hpp"
#include "zwicker/bark_scale.hpp"

namespace corvanite {
namespace {

// The engine's two transforms: the 8192-point one behind the spectral products and the
// 2048-point one behind the loudness products.
constexpr std::uint64_t kLongTransform = 8192;
constexpr std::uint64_t kShortTransform = 2048;
constexpr std::size_t kShortBins = kShortTransform / 2;

// A record of zeros whose stamp is a window of `window` samples ending at sample 0.
template <typename Record>
Record stamped_at_zero(const PlaceholderContext& context, std::uint64_t window) {
    // Value-initialisation zeroes every numeric field; shared-array members stay null unless the
    // caller fills them.
    Record record{};
    // Only the window length differs between records; hop and rate come from the store being
    // primed.
    record.stamp = WindowStamp::ending_at(0, window, context.hop_size, context.sample_rate_hz);
    return record;
}

// Moves the vector into a shared const array, so its elements are not copied.
SharedF32 shared(std::vector<float>&& values) { return std::make_shared<const std::vector<float>>(std::move(values)); }

template <typename T>
SharedArray<T> empty_shared() {
    return std::make_shared<const std::vector<T>>();
}

}  // namespace

// Each call allocates a new array; sharing between ears happens only where a caller reuses one
// result.
SharedF32 zeroed_shared_f32(std::size_t n) { return std::make_shared<const std::vector<float>>(n, 0.0f); }

SharedC32 zeroed_shared_complex(std::size_t n) {
    return std::make_shared<const std::vector<std::complex<float>>>(n, std::complex<float>(0.0f, 0.0f));
}

OnsetFluxSpectrumRecord onset_flux_placeholder(std::uint64_t stft_epoch, std::uint64_t hop_size, float sample_rate_hz) {
    OnsetFluxSpectrumRecord record{};
    record.left = zeroed_shared_f32(kStftViewBins);
    record.right = zeroed_shared_f32(kStftViewBins);
    // Unlike the stamped_at_zero records, this stamp ends at the given STFT epoch, with fft_size
    // matching the 8192-sample window.
    record.stamp = WindowStamp::ending_at(stft_epoch, kLongTransform, hop_size, sample_rate_hz);
    record.fft_size = kLongTransform;
    return record;
}

SingleArrayEntry stereo_phase_diff_placeholder(PlaceholderContext& context) {
    return {zeroed_shared_f32(kStftViewBins), context.stft_epoch, context.hop_size, context.sample_rate_hz};
}

OnsetEnvelopeRecord onset_envelope_placeholder(PlaceholderContext& context) {
    OnsetEnvelopeRecord record{};
    // Only the timing fields are set; the onset values keep their defaults.
    record.sample_index = context.stft_epoch;
    record.hop_size = context.hop_size;
    record.sample_rate_hz = context.sample_rate_hz;
    return record;
}

OnsetFluxSpectrumRecord onset_flux_spectrum_placeholder(PlaceholderContext& context) {
    return onset_flux_placeholder(context.stft_epoch, context.hop_size, context.sample_rate_hz);
}

SpectralStatsEntry spectral_stats_placeholder(PlaceholderContext& context) {
    // Aggregate initialisation fills the three timing fields, and all six statistics stay 0.
    return SpectralStatsEntry{context.stft_epoch, context.hop_size, context.sample_rate_hz};
}

BroadcastLoudnessRecord broadcast_loudness_placeholder(PlaceholderContext& context) {
    // The momentary window: kMomentaryBlocks blocks of the rate-dependent block length.
    const std::uint64_t window = BroadcastLoudnessState::kMomentaryBlocks *
                                 BroadcastLoudnessState::block_length_for(context.sample_rate_hz);
    return stamped_at_zero<BroadcastLoudnessRecord>(context, window);
}

SpectralPeaksRecord spectral_peaks_placeholder(PlaceholderContext& context) {
    auto record = stamped_at_zero<SpectralPeaksRecord>(context, kLongTransform);
    // Peaks and tracks are lists, so their placeholders are empty arrays instead of zeros.
    record.left = empty_shared<SpectralPeak>();
    record.right = empty_shared<SpectralPeak>();
    return record;
}

PartialTracksRecord partial_tracks_placeholder(PlaceholderContext& context) {
    auto record = stamped_at_zero<PartialTracksRecord>(context, kLongTransform);
    record.left = empty_shared<PartialTrackItem>();
    record.right = empty_shared<PartialTrackItem>();
    return record;
}

ShortTimePowerRecord short_time_power_placeholder(PlaceholderContext& context) {
    auto record = stamped_at_zero<ShortTimePowerRecord>(context, kShortTransform);
    record.left = zeroed_shared_f32(kShortBins);
    record.right = zeroed_shared_f32(kShortBins);
    // 0.00048828125 is exactly 1/2048, so at 48 kHz a bin spans 23.4375 Hz.
    record.bin_hz = context.sample_rate_hz * 0.00048828125f;  // rate / 2048
    return record;
}

namespace {

// The loudness model's specific-loudness axis, made once per priming.
const SharedF32& bark_axis(PlaceholderContext& context) {
    // A context that already holds an axis skips the build, and the cached pointer is returned by
    // reference.
    if (!context.bark_axis) {
        std::vector<float> axis(kSpecificLoudnessPoints);
        for (std::size_t m = 0; m < axis.size(); ++m) {
            axis[m] = specific_loudness_point_bark(m);
        }
        context.bark_axis = shared(std::move(axis));
    }
    return context.bark_axis;
}

}  // namespace

ExcitationRecord excitation_placeholder(PlaceholderContext& context) {
    auto record = stamped_at_zero<ExcitationRecord>(context, kShortTransform);
    record.bark_axis = bark_axis(context);
    record.excitation_left = zeroed_shared_f32(kSpecificLoudnessPoints);
    record.excitation_right = zeroed_shared_f32(kSpecificLoudnessPoints);
    record.mask_left = zeroed_shared_f32(kSpecificLoudnessPoints);
    record.mask_right = zeroed_shared_f32(kSpecificLoudnessPoints);
    // Audibility has one value per short-transform bin (1024), not one per Bark point.
    record.audibility_left = zeroed_shared_f32(kShortBins);
    record.audibility_right = zeroed_shared_f32(kShortBins);
    return record;
}

LoudnessRecord loudness_placeholder(PlaceholderContext& context) {
    auto record = stamped_at_zero<LoudnessRecord>(context, kShortTransform);
    record.bark_axis = bark_axis(context);
    for (LoudnessEarSummary* ear : {&record.left, &record.right}) {
        ear->specific_loudness = zeroed_shared_f32(kSpecificLoudnessPoints);
        ear->loudness_sone = 0.0f;
        // The level is taken from loudness_level_phon(0) instead of a constant, so it follows that
        // function.
        ear->loudness_level_phon = loudness_level_phon(0.0f);
    }
    record.sound_field = SoundField::Free;
    // The kNoPresentation byte falls back to StereoEarSignals; any other byte is cast straight to
    // the enum.
    record.presentation = context.presentation == kNoPresentation ? Presentation::StereoEarSignals
                                                       : static_cast<Presentation>(context.presentation);
    return record;
}

TuningRecord tuning_placeholder(PlaceholderContext& context) {
    return stamped_at_zero<TuningRecord>(context, kLongTransform);
}

DissonanceRecord dissonance_placeholder(PlaceholderContext& context) {
    auto record = stamped_at_zero<DissonanceRecord>(context, kLongTransform);
    record.left.pairs = empty_shared<DissonancePair>();
    record.right.pairs = empty_shared<DissonancePair>();
    return record;
}

PitchSalienceRecord pitch_salience_placeholder(PlaceholderContext& context) {
    auto record = stamped_at_zero<PitchSalienceRecord>(context, kLongTransform);
    // The pitch axis is built anew on each call at the CQT view's bin count, and each ear's
    // salience has one value per axis point.
    record.pitch_axis = shared(make_pitch_axis(kCqtViewBins));
    for (PitchSalienceResult* ear : {&record.left, &record.right}) {
        ear->salience = zeroed_shared_f32(kCqtViewBins);
        ear->candidates = empty_shared<PitchCandidate>();
    }
    return record;
}

TonalityHmsRecord tonality_hms_placeholder(PlaceholderContext& context) {
    // The window is the tonality model's 8192 samples at 48 kHz rescaled to the rate: 8192 at 48
    // kHz, round(7526.4) = 7526 at 44.1 kHz.
    auto record = stamped_at_zero<TonalityHmsRecord>(context, tonality_window_length(context.sample_rate_hz));
    record.left.specific_tonality = zeroed_shared_f32(tonality::kBandCount);
    record.right.specific_tonality = zeroed_shared_f32(tonality::kBandCount);
    record.band_centres_hz = shared(tonality_band_centres_hz());
    return record;
}

ModulationRecord modulation_placeholder(PlaceholderContext& context) {
    const std::uint64_t h = context.hop_size;
    // The stamp window spans the whole modulation history of kModulationHistoryHops hops.
    auto record = stamped_at_zero<ModulationRecord>(context, kModulationHistoryHops * h);
    const float step = modulation_step_hz(context.sample_rate_hz, h);
    // The bin count follows from the step, so the axis length and the spectra sizes both depend on
    // rate and hop.
    const std::uint64_t n = modulation_bin_count(step);
    record.modulation_axis = shared(frequency_axis(step, 1, n));
    record.band_axis = shared(modulation_band_axis(kModulationBands));
    // Both ears share one array of each.
    const SharedF32 band_spectra = zeroed_shared_f32(kModulationBands * n);
    const SharedF32 fluctuation_spectrum = zeroed_shared_f32(n);
    for (ModulationResult* ear : {&record.left, &record.right}) {
        ear->band_spectra = band_spectra;
        ear->fluctuation_spectrum = fluctuation_spectrum;
    }
    return record;
}

RoughnessRecord roughness_placeholder(PlaceholderContext& context) {
    const float r = context.sample_rate_hz;
    // Window length, band Bark points and envelope rate all come from the roughness model's
    // functions at this rate.
    auto record = stamped_at_zero<RoughnessRecord>(context, roughness_window_length(r));
    std::vector<float> band_z(RoughnessAnalyzer::kBandCount);
    for (std::size_t i = 0; i < band_z.size(); ++i) {
        band_z[i] = RoughnessAnalyzer::band_bark(i);
    }
    record.band_z = shared(std::move(band_z));
    record.left.specific = zeroed_shared_f32(RoughnessAnalyzer::kBandCount);
    record.right.specific = zeroed_shared_f32(RoughnessAnalyzer::kBandCount);
    // The envelope rate is the sample rate divided by the rate's roughness decimation factor.
    record.envelope_rate_hz = r / static_cast<float>(roughness_decimation(r));
    return record;
}

AnnoyanceRecord annoyance_placeholder(PlaceholderContext& context) {
    // Stamped with the 2048-sample short-transform window, like the loudness records.
    return stamped_at_zero<AnnoyanceRecord>(context, kShortTransform);
}

VibratoRecord vibrato_placeholder(PlaceholderContext& context) {
    // The window spans kVibratoHistoryLength hops.
    return stamped_at_zero<VibratoRecord>(context, kVibratoHistoryLength * context.hop_size);
}

}  // namespace corvanite
